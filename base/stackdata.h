// A stack whose nodes come from a lump allocator it owns.
//
// Nodes are never given back one by one: popped nodes stay linked after the top and are reused
// by later pushes, so a stack that goes up and down in a steady state makes no heap call.
// Values are constructed on push and destroyed on pop; node memory lives until `clear()` or
// the destructor.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "base/memlump.h"

namespace korvel {

template <class T>
class Stackdata {
    struct Node {
        Node* prev;
        Node* next;
        alignas(T) unsigned char storage[sizeof(T)];
        T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
    };
    static_assert(alignof(Node) <= 16, "lump data is only 16-byte aligned");

public:
    explicit Stackdata(size_t lump_size = 896) : alloc_(lump_size) {}
    Stackdata(const Stackdata&) = delete;
    Stackdata& operator=(const Stackdata&) = delete;
    ~Stackdata() { pop_to(0); }

    // Pushes a default-constructed value and answers it.
    T& push() {
        Node* n;
        if (top_ && top_->next) {
            n = top_->next;
        } else if (!top_ && first_) {
            // An emptied stack reuses its chain from the bottom.
            n = first_;
        } else {
            n = static_cast<Node*>(alloc_.alloc(sizeof(Node)));
            n->prev = top_;
            n->next = nullptr;
            if (top_)
                top_->next = n;
            else
                first_ = n;
        }
        ::new (static_cast<void*>(n->storage)) T();
        top_ = n;
        ++depth_;
        return n->value();
    }

    // Destroys the values above depth. False (and no change) when depth is out of range.
    bool pop_to(int depth) noexcept {
        if (depth < 0 || depth > depth_) return false;
        while (depth_ > depth) {
            top_->value().~T();
            top_ = top_->prev;
            --depth_;
        }
        return true;
    }

    // Empties the stack and gives all node memory back to the allocator for reuse.
    void clear() noexcept {
        pop_to(0);
        first_ = nullptr;
        alloc_.reset();
    }

    int depth() const noexcept { return depth_; }
    bool empty() const noexcept { return depth_ == 0; }
    T& top() noexcept { return top_->value(); }
    const T& top() const noexcept { return top_->value(); }

    // Calls f(value) for every value from the bottom up.
    template <class F>
    void for_each(F&& f) {
        if (!top_) return;
        for (Node* n = first_;; n = n->next) {
            f(n->value());
            if (n == top_) break;
        }
    }

    // Value at index i from the bottom (0 <= i < depth); walks the chain.
    T& at(int i) noexcept {
        Node* n = first_;
        while (i-- > 0) n = n->next;
        return n->value();
    }

    const MemAllocLump_inc& allocator() const noexcept { return alloc_; }

private:
    MemAllocLump_inc alloc_;
    Node* first_ = nullptr;
    Node* top_ = nullptr;
    int depth_ = 0;
};

}  // namespace korvel
