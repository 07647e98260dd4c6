// Growable array with a selectable capacity policy.
//
// Two families share the template:
//  - value arrays (records, strings, holders, numbers, raw pointers that own nothing):
//    `set_count(n)` replaces the storage by n fresh default-constructed elements;
//  - holder-pointer arrays (`Array<iface_object<...>*>`, any pointer to a type derived from
//    `object` or `reference`): the array owns the holders. `set_count(n)` keeps the first
//    min(count, n) entries, deletes those that fall away and creates an empty holder for every
//    added entry; clearing and destroying delete every holder.
//
// Capacity policy capacity(n), cap being the current capacity:
//  mode 0 (and any unknown mode): exactly n;
//  mode 1: n > cap -> n + step; cap - 2*step < n <= cap -> cap; otherwise n + step
//          (so storage shrinks only when the count drops two steps below the capacity);
//  mode 2: n > cap -> n + step; otherwise cap (never shrinks).
// Storage is reallocated whenever the computed capacity differs from the current one.
// Element access is unchecked: callers keep indices in range.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/object.h"

namespace korvel {

template <class T>
inline constexpr bool is_holder_pointer_v =
    std::is_pointer_v<T> &&
    (std::is_base_of_v<object, std::remove_cv_t<std::remove_pointer_t<T>>> ||
     std::is_base_of_v<reference, std::remove_cv_t<std::remove_pointer_t<T>>>);

template <class T>
class ArrayBase {
protected:
    ArrayBase() noexcept = default;
    ~ArrayBase() { delete[] data_; }

    T* data_ = nullptr;
    int capacity_ = 0;
    int growth_ = 0;
    int count_ = 0;
    int step_ = 0;
};

template <class T>
class Array : public ArrayBase<T> {
    using B = ArrayBase<T>;
    static constexpr bool owns_holders = is_holder_pointer_v<T>;

public:
    Array() noexcept = default;
    Array(int growth, int step) noexcept { set_growth(growth, step); }
    Array(const Array& other) { copy_from(other); }
    Array(Array&& other) noexcept { steal(other); }
    Array& operator=(const Array& other) {
        if (this != &other) {
            clear();
            copy_from(other);
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            clear();
            steal(other);
        }
        return *this;
    }
    ~Array() { delete_holders(0, B::count_); }

    void set_growth(int growth, int step) noexcept {
        B::growth_ = growth;
        B::step_ = step;
    }
    int growth() const noexcept { return B::growth_; }
    int step() const noexcept { return B::step_; }
    int count() const noexcept { return B::count_; }
    int capacity() const noexcept { return B::capacity_; }
    bool empty() const noexcept { return B::count_ == 0; }

    T& operator[](int i) noexcept { return B::data_[i]; }
    const T& operator[](int i) const noexcept { return B::data_[i]; }
    T* data() noexcept { return B::data_; }
    const T* data() const noexcept { return B::data_; }
    T* begin() noexcept { return B::data_; }
    T* end() noexcept { return B::data_ + B::count_; }
    const T* begin() const noexcept { return B::data_; }
    const T* end() const noexcept { return B::data_ + B::count_; }

    // The capacity the policy gives for a count of n, from the current capacity.
    int capacity_for(int n) const noexcept {
        const int cap = B::capacity_, step = B::step_;
        switch (B::growth_) {
            case 1:
                if (n > cap) return n + step;
                if (n == cap) return cap;
                if (cap - 2 * step < n) return cap;
                return n + step;
            case 2:
                return n > cap ? n + step : cap;
            default:
                return n;
        }
    }

    void set_count(int n) {
        if (n < 0) n = 0;
        if (n == B::count_) return;
        if constexpr (owns_holders) {
            const int keep = std::min(B::count_, n);
            delete_holders(keep, B::count_);
            B::count_ = keep;
            reserve_exact(capacity_for(n));
            for (int i = keep; i < n; ++i) B::data_[i] = new std::remove_pointer_t<T>();
            B::count_ = n;
        } else {
            const int cap = capacity_for(n);
            T* fresh = cap ? new T[cap]() : nullptr;
            delete[] B::data_;
            B::data_ = fresh;
            B::capacity_ = cap;
            B::count_ = n;
        }
    }

    // Grows or shrinks the count keeping the first min(count, n) elements; added elements are
    // default-constructed. Used by byte buffers that append.
    void resize_keep(int n) {
        if (n < 0) n = 0;
        if (n == B::count_) return;
        if constexpr (owns_holders) {
            set_count(n);
        } else {
            for (int i = n; i < B::count_; ++i) B::data_[i] = T();
            reserve_exact(capacity_for(n));
            for (int i = B::count_; i < n; ++i) B::data_[i] = T();
            B::count_ = n;
        }
    }

    void push(const T& value) {
        reserve_exact(capacity_for(B::count_ + 1));
        B::data_[B::count_++] = value;
    }
    void push(T&& value) {
        reserve_exact(capacity_for(B::count_ + 1));
        B::data_[B::count_++] = std::move(value);
    }

    void insert(int index, T value) {
        reserve_exact(capacity_for(B::count_ + 1));
        for (int i = B::count_; i > index; --i) B::data_[i] = std::move(B::data_[i - 1]);
        B::data_[index] = std::move(value);
        ++B::count_;
    }

    // Destroys (for holder pointers: deletes) the element and closes the gap; keeps capacity.
    void remove(int index) {
        if constexpr (owns_holders) delete B::data_[index];
        for (int i = index; i + 1 < B::count_; ++i) B::data_[i] = std::move(B::data_[i + 1]);
        --B::count_;
        B::data_[B::count_] = T();
    }

    // Empties the array and frees its storage.
    void clear() noexcept {
        delete_holders(0, B::count_);
        delete[] B::data_;
        B::data_ = nullptr;
        B::capacity_ = 0;
        B::count_ = 0;
    }

private:
    void reserve_exact(int cap) {
        if (cap == B::capacity_) return;
        T* fresh = cap ? new T[cap]() : nullptr;
        const int keep = std::min(B::count_, cap);
        for (int i = 0; i < keep; ++i) fresh[i] = std::move(B::data_[i]);
        delete[] B::data_;
        B::data_ = fresh;
        B::capacity_ = cap;
    }
    void delete_holders(int from, int to) noexcept {
        if constexpr (owns_holders)
            for (int i = from; i < to; ++i) {
                delete B::data_[i];
                B::data_[i] = nullptr;
            }
    }
    void copy_from(const Array& other) {
        B::growth_ = other.growth_;
        B::step_ = other.step_;
        if (other.capacity_) B::data_ = new T[other.capacity_]();
        B::capacity_ = other.capacity_;
        for (int i = 0; i < other.count_; ++i) {
            if constexpr (owns_holders)
                B::data_[i] = new std::remove_pointer_t<T>(*other.data_[i]);
            else
                B::data_[i] = other.data_[i];
        }
        B::count_ = other.count_;
    }
    void steal(Array& other) noexcept {
        B::data_ = std::exchange(other.data_, nullptr);
        B::capacity_ = std::exchange(other.capacity_, 0);
        B::count_ = std::exchange(other.count_, 0);
        B::growth_ = other.growth_;
        B::step_ = other.step_;
    }
};

}  // namespace korvel
