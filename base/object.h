// The object model every other layer stands on.
//
// An object is reference-counted through a separate count block (`object_count`) that holds a
// strong and a weak count. The object lives while the strong count is above zero; the block
// lives while the weak count is above zero. The object itself owns one weak reference to its
// block, dropped by its destructor, so a block always outlives its object and weak holders can
// safely ask a dead object's block whether it is still alive.
//
// Interfaces are pure abstract classes that carry no reference counting. An object hands out
// its interface parts through `get_interface(iid)`; because an interface pointer alone cannot
// release anything, every holder keeps the `iobject` pointer beside the interface pointer.
//
// Invariants:
//  - A holder is either empty (all pointers null) or owns exactly one reference of its kind.
//  - `destroy()` is called exactly once, by the holder whose `release()` brought strong to 0.
//  - Counts change only through atomic operations, so holders may be copied and dropped on
//    several threads; nothing else here is synchronised.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace korvel {

// 128-bit identifier of an interface or class: four unsigned 32-bit words, compared in order.
struct iid {
    uint32_t w0, w1, w2, w3;
    friend constexpr bool operator==(const iid&, const iid&) = default;
};

// Declares the companion type `NAME` of an interface, whose single static operation yields the
// identifier. The value is built on first use and kept.
#define KORVEL_DECLARE_IID(NAME, A, B, C, D)              \
    struct NAME {                                         \
        static const ::korvel::iid& get() noexcept {      \
            static const ::korvel::iid value{A, B, C, D}; \
            return value;                                 \
        }                                                 \
    }

class iobject_count {
public:
    // Increments strong unless it is 0; answers the new count, or 0 when the object is dead.
    virtual int lock() noexcept = 0;
    // Decrements strong and answers the new value.
    virtual int release() noexcept = 0;
    virtual int weak_add() noexcept = 0;
    // Decrements weak; the block deletes itself at 0. Answers the new value.
    virtual int weak_release() noexcept = 0;

protected:
    virtual ~iobject_count() = default;
};

class object_count final : public iobject_count {
public:
    int lock() noexcept override;
    int release() noexcept override;
    int weak_add() noexcept override;
    int weak_release() noexcept override;

    // Read-only views for diagnostics and tests; racy by nature.
    int strong_count() const noexcept { return strong_.load(std::memory_order_relaxed); }
    int weak_count() const noexcept { return weak_.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> strong_{1};
    std::atomic<int32_t> weak_{1};
};

class iobject {
public:
    virtual iobject_count* get_count() noexcept = 0;
    virtual void destroy() noexcept = 0;
    virtual void* get_interface(const iid& id) noexcept = 0;

protected:
    ~iobject() = default;
};

// Implementation base of every concrete class. Derive from it virtually, so that a class that
// inherits an implementation still has exactly one count block:
//
//     class Foo : public IFoo, public virtual object_base {
//         void* query_interface(const iid& id) noexcept override {
//             if (id == IFoo_IID::get()) return static_cast<IFoo*>(this);
//             return object_base::query_interface(id);
//         }
//     };
class object_base : public iobject {
public:
    object_base();
    object_base(const object_base&) = delete;
    object_base& operator=(const object_base&) = delete;

    iobject_count* get_count() noexcept final { return count_; }
    void destroy() noexcept final { delete this; }
    void* get_interface(const iid& id) noexcept final { return query_interface(id); }

    // Answers the interface part for id, or null. Overrides test their own interfaces first,
    // then ask the implementation base they inherit from.
    virtual void* query_interface(const iid& id) noexcept;
    virtual ~object_base();

private:
    object_count* count_;
};

struct adopt_t {
    explicit adopt_t() = default;
};
// Tag for taking over the strong reference a freshly created object starts with.
inline constexpr adopt_t adopt{};

class reference;

// Strong holder.
class object {
public:
    object() noexcept = default;
    // Takes a new strong reference; stays empty when the object is already dead.
    explicit object(iobject* o) noexcept;
    // Takes over the reference the caller owns (a freshly created object's first one).
    object(iobject* o, adopt_t) noexcept;
    object(const object& other) noexcept;
    object(object&& other) noexcept;
    object& operator=(const object& other) noexcept;
    object& operator=(object&& other) noexcept;
    virtual ~object();

    iobject* get_object() const noexcept { return obj_; }
    iobject_count* get_count_block() const noexcept { return count_; }
    bool empty() const noexcept { return obj_ == nullptr; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }
    void reset() noexcept;

    // Identity: two holders denote the same object when their iobject pointers are equal.
    bool same(const object& other) const noexcept { return obj_ == other.obj_; }
    bool same(const reference& other) const noexcept;

protected:
    // Drops the owned reference and empties the holder's base fields.
    void drop() noexcept;
    // Stores fields whose reference the caller already owns.
    void take(iobject_count* c, iobject* o) noexcept {
        count_ = c;
        obj_ = o;
    }
    // Empties a holder without dropping its reference (the reference moved elsewhere).
    static void forget(object& h) noexcept {
        h.count_ = nullptr;
        h.obj_ = nullptr;
    }
    friend class reference;

    iobject_count* count_ = nullptr;
    iobject* obj_ = nullptr;
};

// Typed strong holder: narrows to interface I on construction from another holder.
template <class I, class I_IID>
class iface_object : public object {
public:
    using interface_type = I;
    using iid_type = I_IID;

    iface_object() noexcept = default;
    iface_object(const iface_object& other) noexcept : object(other), ptr_(other.ptr_) {}
    iface_object(iface_object&& other) noexcept : object(std::move(other)), ptr_(other.ptr_) {
        other.ptr_ = nullptr;
    }
    // Narrowing from any holder: empty when the source is empty or lacks the interface.
    iface_object(const object& src) noexcept { assign_narrow(src.get_object()); }
    iface_object(object&& src) noexcept { steal_narrow(std::move(src)); }
    // From a raw object (takes a new reference).
    explicit iface_object(iobject* o) noexcept { assign_narrow(o); }

    iface_object& operator=(const iface_object& other) noexcept {
        object::operator=(other);
        ptr_ = other.ptr_;
        return *this;
    }
    iface_object& operator=(iface_object&& other) noexcept {
        if (this != &other) {
            object::operator=(std::move(other));
            ptr_ = other.ptr_;
            other.ptr_ = nullptr;
        }
        return *this;
    }
    iface_object& operator=(const object& src) noexcept {
        assign_narrow(src.get_object());
        return *this;
    }

    // Creates a T and adopts its first reference. T must derive from I.
    template <class T, class... Args>
    static iface_object create(Args&&... args) {
        T* t = new T(std::forward<Args>(args)...);
        iface_object h;
        h.take(t->get_count(), static_cast<iobject*>(t));
        h.ptr_ = static_cast<I*>(t);
        return h;
    }

    I* get() const noexcept { return ptr_; }
    I* operator->() const noexcept { return ptr_; }
    I& operator*() const noexcept { return *ptr_; }
    void reset() noexcept {
        object::reset();
        ptr_ = nullptr;
    }

private:
    void assign_narrow(iobject* o) noexcept {
        I* p = o ? static_cast<I*>(o->get_interface(I_IID::get())) : nullptr;
        if (p) {
            // Lock the new object before dropping the old, so self-assignment is safe.
            iobject_count* c = o->get_count();
            if (c->lock() == 0) p = nullptr;
            if (p) {
                drop();
                take(c, o);
                ptr_ = p;
                return;
            }
        }
        reset();
    }
    void steal_narrow(object&& src) noexcept {
        iobject* o = src.get_object();
        I* p = o ? static_cast<I*>(o->get_interface(I_IID::get())) : nullptr;
        if (p) {
            take(src.get_count_block(), o);
            ptr_ = p;
            forget(src);
        } else {
            src.reset();
        }
    }
    I* ptr_ = nullptr;
};

// Weak holder: keeps the count block alive, never the object.
class reference {
public:
    reference() noexcept = default;
    reference(const object& strong) noexcept;
    reference(const reference& other) noexcept;
    reference(reference&& other) noexcept;
    reference& operator=(const reference& other) noexcept;
    reference& operator=(reference&& other) noexcept;
    reference& operator=(const object& strong) noexcept;
    virtual ~reference();

    // Upgrade: a strong holder when the object is still alive, else empty.
    object lock() const noexcept;
    bool empty() const noexcept { return obj_ == nullptr; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }
    // True when the object is gone (or the holder is empty).
    bool expired() const noexcept;
    void reset() noexcept;
    iobject* get_object() const noexcept { return obj_; }
    bool same(const reference& other) const noexcept { return obj_ == other.obj_; }
    bool same(const object& other) const noexcept { return obj_ == other.get_object(); }

protected:
    void assign(iobject_count* c, iobject* o) noexcept;

    iobject_count* count_ = nullptr;
    iobject* obj_ = nullptr;  // never dereferenced unless a lock() succeeded
};

inline bool object::same(const reference& other) const noexcept {
    return obj_ == other.get_object();
}

// Typed weak holder, for back references (a node to its graph, a process to its factory).
template <class I, class I_IID>
class iface_reference : public reference {
public:
    iface_reference() noexcept = default;
    iface_reference(const iface_object<I, I_IID>& strong) noexcept
        : reference(strong), ptr_(strong.get()) {}
    // Narrowing from any strong holder.
    iface_reference(const object& strong) noexcept {
        iobject* o = strong.get_object();
        I* p = o ? static_cast<I*>(o->get_interface(I_IID::get())) : nullptr;
        if (p) {
            assign(strong.get_count_block(), o);
            ptr_ = p;
        }
    }
    iface_reference(const iface_reference&) noexcept = default;
    iface_reference& operator=(const iface_reference&) noexcept = default;
    iface_reference& operator=(const iface_object<I, I_IID>& strong) noexcept {
        reference::operator=(strong);
        ptr_ = strong.get();
        return *this;
    }

    iface_object<I, I_IID> lock() const noexcept {
        return iface_object<I, I_IID>(reference::lock());
    }
    // The interface pointer, unlocked: only for identity comparisons.
    I* get_unsafe() const noexcept { return ptr_; }
    void reset() noexcept {
        reference::reset();
        ptr_ = nullptr;
    }

private:
    I* ptr_ = nullptr;
};

// Creates a T and answers an untyped strong holder adopting its first reference.
template <class T, class... Args>
object make_object(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    return object(static_cast<iobject*>(t), adopt);
}

// A strong holder of `self` taken from inside one of its own member functions (for undo
// commands and back references that must keep the object alive). Holder is any holder type
// constructible from `object`; it narrows to its interface as usual.
template <class Holder>
Holder Self(object_base* self) noexcept {
    return Holder(object(static_cast<iobject*>(self)));
}

// The interface part I of the object a holder denotes, or null when the holder is empty or the
// object lacks I. Borrowed: valid while the holder keeps the object alive.
template <class I, class I_IID>
I* InterfaceOf(const object& holder) noexcept {
    iobject* o = holder.get_object();
    return o ? static_cast<I*>(o->get_interface(I_IID::get())) : nullptr;
}

}  // namespace korvel
