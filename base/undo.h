// Undo history.
//
// An edit records pairs of small commands while it changes the model: a forward command that
// performs the change again and an inverse command that takes it back. The commands of one user
// action form one list; the history is a chain of lists with a cursor (`current`, the last
// action in effect). Undo runs current's inverse side from the last recorded command to the
// first; redo runs the next list's forward side from first to last, so a list of any number
// of nested elementary changes replays correctly.
//
// Recording convention of every undoable model operation: with a non-null IUndoList*, add the
// forward command, then the inverse command, then perform the change; with null, just perform.
#pragma once

#include "base/array.h"
#include "base/object.h"

namespace korvel {

class IUndoCmd {
public:
    // Performs the command's single change without recording anything.
    virtual void Apply() = 0;

protected:
    ~IUndoCmd() = default;
};
KORVEL_DECLARE_IID(IUndoCmd_IID, 0x2f6b3a10, 0x51c44d3e, 0x8e0a7b21, 0x00000001);

using UndoCmdHolder = iface_object<IUndoCmd, IUndoCmd_IID>;

// Abstract base of every concrete command.
class UndoCmd : public IUndoCmd, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override {
        if (id == IUndoCmd_IID::get()) return static_cast<IUndoCmd*>(this);
        return object_base::query_interface(id);
    }
};

// A command that makes its one change by calling `f`. The callable captures what it changes by
// strong holder (never by raw pointer or reference), so the subjects live as long as the command
// sits in a list. It is called once per Apply and may be called again after the inverse ran.
template <class F>
class FunctionUndoCmd final : public UndoCmd {
public:
    explicit FunctionUndoCmd(F f) : f_(std::move(f)) {}
    void Apply() override { f_(); }

private:
    F f_;
};

template <class F>
UndoCmdHolder MakeUndoCmd(F f) {
    return UndoCmdHolder::create<FunctionUndoCmd<F>>(std::move(f));
}

class IUndoList {
public:
    virtual void AddForward(UndoCmdHolder& cmd) = 0;
    virtual void AddInverse(UndoCmdHolder& cmd) = 0;

protected:
    ~IUndoList() = default;
};

// Records one elementary change by the convention above (forward first, then inverse). Does
// nothing when undo is null, so operations can call it unconditionally before they change.
inline void RecordUndo(IUndoList* undo, UndoCmdHolder forward, UndoCmdHolder inverse) {
    if (!undo) return;
    undo->AddForward(forward);
    undo->AddInverse(inverse);
}

// One user action. Not reference-counted: the history owns its lists.
class UndoListBase : public IUndoList {
public:
    UndoListBase();
    virtual ~UndoListBase() = default;

    void AddForward(UndoCmdHolder& cmd) override;
    void AddInverse(UndoCmdHolder& cmd) override;

    const Array<UndoCmdHolder*>& forward() const noexcept { return forward_; }
    const Array<UndoCmdHolder*>& inverse() const noexcept { return inverse_; }
    UndoListBase* previous() const noexcept { return previous_; }
    UndoListBase* next() const noexcept { return next_; }

private:
    friend class UndoBase;
    Array<UndoCmdHolder*> forward_;
    Array<UndoCmdHolder*> inverse_;
    UndoListBase* previous_ = nullptr;
    UndoListBase* next_ = nullptr;
};

class IUndo {
public:
    virtual bool CanUndo() = 0;
    virtual bool CanRedo() = 0;
    virtual bool Undo() = 0;
    virtual bool Redo() = 0;

protected:
    ~IUndo() = default;
};

// The history: embedded by value in its owner. No length limit.
class UndoBase : public IUndo {
public:
    UndoBase() = default;
    UndoBase(const UndoBase&) = delete;
    UndoBase& operator=(const UndoBase&) = delete;
    virtual ~UndoBase() { Clear(); }

    bool CanUndo() override { return current_ != nullptr; }
    bool CanRedo() override { return current_ ? current_->next_ != nullptr : first_ != nullptr; }
    bool Undo() override;
    bool Redo() override;

    // Starts a new action: discards every list after current (the redo branch), appends a
    // new empty list after current and makes it current.
    UndoListBase* NewList();
    // Deletes every list and releases their commands.
    void Clear() noexcept;

    UndoListBase* first() const noexcept { return first_; }
    UndoListBase* current() const noexcept { return current_; }
    // Number of lists in the history (walks the chain).
    int size() const noexcept;

private:
    static void DeleteChain(UndoListBase* from) noexcept;

    UndoListBase* first_ = nullptr;
    UndoListBase* current_ = nullptr;
};

}  // namespace korvel
