/*
 * Moves a cursor along a doubly linked chain of action lists: Undo replays the current list's
 * inverse commands backward and steps back, Redo replays the next list's forward commands and
 * steps onto it, and NewList cuts off whatever lay after the cursor before appending.
 */
#include "base/undo.h"

namespace korvel {

UndoListBase::UndoListBase() {
    forward_.set_growth(1, 20);
    inverse_.set_growth(1, 20);
}

void UndoListBase::AddForward(UndoCmdHolder& cmd) { forward_.push(new UndoCmdHolder(cmd)); }

void UndoListBase::AddInverse(UndoCmdHolder& cmd) { inverse_.push(new UndoCmdHolder(cmd)); }

bool UndoBase::Undo() {
    if (!CanUndo()) return false;
    UndoListBase* list = current_;
    for (int i = list->inverse_.count() - 1; i >= 0; --i) {
        UndoCmdHolder* h = list->inverse_[i];
        if (*h) (*h)->Apply();
    }
    current_ = list->previous_;
    return true;
}

bool UndoBase::Redo() {
    if (!CanRedo()) return false;
    // A null cursor means every action is undone, so the next list is the chain's first.
    UndoListBase* list = current_ ? current_->next_ : first_;
    for (int i = 0; i < list->forward_.count(); ++i) {
        UndoCmdHolder* h = list->forward_[i];
        if (*h) (*h)->Apply();
    }
    current_ = list;
    return true;
}

UndoListBase* UndoBase::NewList() {
    // The redo branch starts right after the cursor, or at first_ when nothing is in effect; its
    // previous_ is the cursor, so clearing that link (or first_) detaches it before deletion.
    UndoListBase* discard = current_ ? current_->next_ : first_;
    if (discard) {
        if (discard->previous_)
            discard->previous_->next_ = nullptr;
        else
            first_ = nullptr;
        DeleteChain(discard);
    }
    auto* list = new UndoListBase;
    if (!current_) {
        first_ = list;
    } else {
        list->previous_ = current_;
        current_->next_ = list;
    }
    current_ = list;
    return list;
}

void UndoBase::Clear() noexcept {
    DeleteChain(first_);
    first_ = nullptr;
    current_ = nullptr;
}

int UndoBase::size() const noexcept {
    int n = 0;
    for (UndoListBase* l = first_; l; l = l->next_) ++n;
    return n;
}

void UndoBase::DeleteChain(UndoListBase* from) noexcept {
    while (from) {
        UndoListBase* next = from->next_;
        delete from;
        from = next;
    }
}

}  // namespace korvel
