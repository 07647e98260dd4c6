/*
 * The allocator keeps a doubly linked list of lumps and a current lump. alloc searches forward
 * from the current lump and appends a lump at the tail when none fits. reset sets the current lump
 * to null so the next alloc restarts at the first lump, and the destructor frees the whole list.
 */
#include "base/memlump.h"

#include <algorithm>
#include <new>

namespace korvel {

MemAllocLump_inc::~MemAllocLump_inc() {
    for (Lump* l = first_; l;) {
        Lump* next = l->next;
        ::operator delete(l);
        l = next;
    }
}

void* MemAllocLump_inc::alloc(size_t size) {
    // After construction or a reset the search starts again at the first lump.
    if (!current_) current_ = first_;
    while (current_) {
        if (current_->capacity >= current_->used + size) break;
        Lump* next = current_->next;
        if (current_->used == 0) {
            // An empty lump too small for this request is dropped: it would only be skipped
            // again after every reset.
            (current_->prev ? current_->prev->next : first_) = next;
            (next ? next->prev : last_) = current_->prev;
            ::operator delete(current_);
        }
        current_ = next;
    }
    if (!current_) {
        // A request larger than the lump size gets a lump of its own size: with a lump size of
        // 4096, a request of 10000 gives a 10000-byte lump.
        const size_t cap = std::max(lump_size_, size);
        Lump* l = static_cast<Lump*>(::operator new(sizeof(Lump) + cap));
        l->capacity = cap;
        l->used = 0;
        l->prev = last_;
        l->next = nullptr;
        (last_ ? last_->next : first_) = l;
        last_ = l;
        current_ = l;
    }
    void* p = current_->bytes() + current_->used;
    current_->used += size;
    return p;
}

void MemAllocLump_inc::reset() noexcept {
    for (Lump* l = first_; l; l = l->next) l->used = 0;
    current_ = nullptr;
}

std::vector<MemAllocLump_inc::LumpInfo> MemAllocLump_inc::lumps() const {
    std::vector<LumpInfo> out;
    for (Lump* l = first_; l; l = l->next) out.push_back({l->capacity, l->used, l == current_});
    return out;
}

}  // namespace korvel
