#include "base/object.h"

namespace korvel {

int object_count::lock() noexcept {
    // Compare-and-swap loop: a dead object (strong 0) must never come back to life.
    int32_t v = strong_.load(std::memory_order_relaxed);
    while (v != 0) {
        if (strong_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel,
                                          std::memory_order_relaxed))
            return v + 1;
    }
    return 0;
}

int object_count::release() noexcept { return strong_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

int object_count::weak_add() noexcept { return weak_.fetch_add(1, std::memory_order_relaxed) + 1; }

int object_count::weak_release() noexcept {
    int32_t v = weak_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (v == 0) delete this;
    return v;
}

object_base::object_base() : count_(new object_count) {}

object_base::~object_base() { count_->weak_release(); }

void* object_base::query_interface(const iid&) noexcept { return nullptr; }

// ---- strong holder

object::object(iobject* o) noexcept {
    if (o) {
        iobject_count* c = o->get_count();
        if (c->lock() != 0) take(c, o);
    }
}

object::object(iobject* o, adopt_t) noexcept {
    if (o) take(o->get_count(), o);
}

object::object(const object& other) noexcept {
    if (other.count_ && other.count_->lock() != 0) take(other.count_, other.obj_);
}

object::object(object&& other) noexcept : count_(other.count_), obj_(other.obj_) {
    other.count_ = nullptr;
    other.obj_ = nullptr;
}

object& object::operator=(const object& other) noexcept {
    // Lock the source first: assigning a holder to itself (or to another holder of the same
    // object whose reference is the last one) must not destroy the object in between.
    iobject_count* c = other.count_;
    iobject* o = other.obj_;
    if (c && c->lock() == 0) c = nullptr, o = nullptr;
    drop();
    take(c, o);
    return *this;
}

object& object::operator=(object&& other) noexcept {
    if (this != &other) {
        drop();
        take(other.count_, other.obj_);
        other.count_ = nullptr;
        other.obj_ = nullptr;
    }
    return *this;
}

object::~object() { drop(); }

void object::reset() noexcept { drop(); }

void object::drop() noexcept {
    iobject_count* c = count_;
    iobject* o = obj_;
    count_ = nullptr;
    obj_ = nullptr;
    if (c && c->release() == 0) o->destroy();
}

// ---- weak holder

reference::reference(const object& strong) noexcept {
    if (strong.count_) {
        strong.count_->weak_add();
        count_ = strong.count_;
        obj_ = strong.obj_;
    }
}

reference::reference(const reference& other) noexcept {
    if (other.count_) {
        other.count_->weak_add();
        count_ = other.count_;
        obj_ = other.obj_;
    }
}

reference::reference(reference&& other) noexcept : count_(other.count_), obj_(other.obj_) {
    other.count_ = nullptr;
    other.obj_ = nullptr;
}

reference& reference::operator=(const reference& other) noexcept {
    assign(other.count_, other.obj_);
    return *this;
}

reference& reference::operator=(reference&& other) noexcept {
    if (this != &other) {
        reset();
        count_ = other.count_;
        obj_ = other.obj_;
        other.count_ = nullptr;
        other.obj_ = nullptr;
    }
    return *this;
}

reference& reference::operator=(const object& strong) noexcept {
    assign(strong.count_, strong.obj_);
    return *this;
}

reference::~reference() { reset(); }

void reference::reset() noexcept {
    iobject_count* c = count_;
    count_ = nullptr;
    obj_ = nullptr;
    if (c) c->weak_release();
}

void reference::assign(iobject_count* c, iobject* o) noexcept {
    // Add before dropping: assigning a holder to itself must not free the block in between.
    if (c) c->weak_add();
    reset();
    count_ = c;
    obj_ = o;
}

object reference::lock() const noexcept {
    object r;
    if (count_ && count_->lock() != 0) r.take(count_, obj_);
    return r;
}

bool reference::expired() const noexcept {
    // A lock attempt is the only race-free liveness test; drop the reference right away.
    return lock().empty();
}

}  // namespace korvel
