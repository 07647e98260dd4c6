#include "base/undo.h"

namespace korvel {

UndoList_bs::UndoList_bs() {
    forward_.set_growth(1, 20);
    inverse_.set_growth(1, 20);
}

void UndoList_bs::AddForward(UndoCmdHolder& cmd) { forward_.push(new UndoCmdHolder(cmd)); }

void UndoList_bs::AddInverse(UndoCmdHolder& cmd) { inverse_.push(new UndoCmdHolder(cmd)); }

bool Undo_bs::Undo() {
    if (!CanUndo()) return false;
    UndoList_bs* list = current_;
    for (int i = list->inverse_.count() - 1; i >= 0; --i) {
        UndoCmdHolder* h = list->inverse_[i];
        if (*h) (*h)->Apply();
    }
    current_ = list->previous_;
    return true;
}

bool Undo_bs::Redo() {
    if (!CanRedo()) return false;
    UndoList_bs* list = current_ ? current_->next_ : first_;
    for (int i = 0; i < list->forward_.count(); ++i) {
        UndoCmdHolder* h = list->forward_[i];
        if (*h) (*h)->Apply();
    }
    current_ = list;
    return true;
}

UndoList_bs* Undo_bs::NewList() {
    UndoList_bs* discard = current_ ? current_->next_ : first_;
    if (discard) {
        if (discard->previous_)
            discard->previous_->next_ = nullptr;
        else
            first_ = nullptr;
        DeleteChain(discard);
    }
    auto* list = new UndoList_bs;
    if (!current_) {
        first_ = list;
    } else {
        list->previous_ = current_;
        current_->next_ = list;
    }
    current_ = list;
    return list;
}

void Undo_bs::Clear() noexcept {
    DeleteChain(first_);
    first_ = nullptr;
    current_ = nullptr;
}

int Undo_bs::size() const noexcept {
    int n = 0;
    for (UndoList_bs* l = first_; l; l = l->next_) ++n;
    return n;
}

void Undo_bs::DeleteChain(UndoList_bs* from) noexcept {
    while (from) {
        UndoList_bs* next = from->next_;
        delete from;
        from = next;
    }
}

}  // namespace korvel
