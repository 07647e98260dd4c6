/*
 * Tests the growth policy and element handling of Array. The first constructor argument picks a
 * mode and the second a step, and set_count, push, insert, remove, resize_keep and clear are
 * checked for the capacity and contents they leave. Each growth test first raises the capacity
 * with set_count, then moves the count and compares the new capacity. For arrays of UndoCmdHolder
 * pointers, the array itself creates and deletes the holders, and Probe objects count them through
 * a shared integer.
 */
#include "base/array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/undo.h"

namespace korvel {
namespace {

// Brings an array to a given capacity through the policy itself.
template <class T>
void ReachCapacity(Array<T>& a, int count_for_cap) {
    // With a step of 20, a count of 40 leaves capacity 60 (40 plus one step), which every growth
    // test asserts before going on.
    a.set_count(count_for_cap);
}

TEST(ArrayGrowth, ModeOneShrinksOnlyTwoStepsBelowCapacity) {
    struct Case {
        int count;
        int capacity;
    };
    // From capacity 60 and step 20, mode 1 keeps 60 for counts 21 to 60. At 20, two steps below,
    // it drops to count plus a step (40), at 0 to 20, and above 60 it grows to 61 + 20 = 81.
    const Case cases[] = {{21, 60}, {40, 60}, {59, 60}, {60, 60}, {20, 40}, {61, 81}, {0, 20}};
    for (const Case& c : cases) {
        Array<int> a(1, 20);
        ReachCapacity(a, 40);
        ASSERT_EQ(a.capacity(), 60);
        a.set_count(c.count);
        EXPECT_EQ(a.capacity(), c.capacity) << "count " << c.count;
        EXPECT_EQ(a.count(), c.count);
    }
}

TEST(ArrayGrowth, ModeTwoNeverShrinksAndModeZeroIsExact) {
    for (int n : {0, 1, 20, 59, 60}) {
        Array<int> a(2, 20);
        ReachCapacity(a, 40);
        ASSERT_EQ(a.capacity(), 60);
        a.set_count(n);
        EXPECT_EQ(a.capacity(), 60) << n;
    }
    Array<int> b(2, 20);
    ReachCapacity(b, 40);
    b.set_count(61);
    EXPECT_EQ(b.capacity(), 81);

    for (int mode : {0, 7}) {  // unknown modes behave as mode 0
        Array<int> c(mode, 20);
        c.set_count(13);
        // Mode 0 sets capacity to exactly the count, so each push grows it by one: 13 then 14.
        EXPECT_EQ(c.capacity(), 13);
        c.push(1);
        EXPECT_EQ(c.capacity(), 14);
    }
}

TEST(ArrayValues, SetCountRenewsEveryElementUnlessTheCountIsUnchanged) {
    Array<std::string> a(2, 10);
    a.set_count(3);
    a[0] = "x";
    a[2] = "z";
    a.set_count(3);
    EXPECT_EQ(a[0], "x");
    EXPECT_EQ(a[2], "z");
    // Mode 2 with step 10 gave capacity 3 + 10 = 13, which a count of 4 does not exceed, so the
    // emptied strings come from the count change alone.
    a.set_count(4);  // same capacity, but every element is new
    EXPECT_EQ(a.capacity(), 13);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], "") << i;
}

TEST(ArrayValues, PushInsertRemoveKeepOrderAndCapacity) {
    Array<int> a(1, 20);
    for (int i = 0; i < 5; ++i) a.push(i);
    a.insert(0, -1);
    a.insert(3, 99);
    a.insert(a.count(), 100);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{-1, 0, 1, 99, 2, 3, 4, 100}));
    const int cap = a.capacity();
    a.remove(3);
    a.remove(0);
    // Removes the 99, the -1 and the 100 in turn, restoring 0 to 4 with the capacity expected
    // unchanged.
    a.remove(a.count() - 1);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.capacity(), cap);
}

TEST(ArrayValues, ResizeKeepPreservesContentsAcrossReallocation) {
    Array<unsigned char> a(1, 4);
    for (int i = 0; i < 3; ++i) a.push(static_cast<unsigned char>(i + 1));
    a.resize_keep(30);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[2], 3);
    // Elements added by resize_keep read as zero.
    EXPECT_EQ(a[29], 0);
    a.resize_keep(2);
    EXPECT_EQ(a.count(), 2);
    EXPECT_EQ(a[1], 2);
}

class Probe : public UndoCmd {
public:
    // Each live Probe adds one to the integer it was given, so the test reads how many remain.
    explicit Probe(int* alive) : alive_(alive) { ++*alive_; }
    ~Probe() override { --*alive_; }
    void Apply() override {}

private:
    int* alive_;
};

TEST(ArrayHolders, ArrayOwnsItsHolders) {
    int alive = 0;
    {
        Array<UndoCmdHolder*> a(1, 20);
        a.set_count(3);
        // set_count on this array makes a holder per slot, and assigning through the dereferenced
        // slot fills that holder.
        for (int i = 0; i < 3; ++i) *a[i] = UndoCmdHolder::create<Probe>(&alive);
        EXPECT_EQ(alive, 3);
        a.set_count(5);  // keeps the three, adds two empty holders
        EXPECT_EQ(alive, 3);
        EXPECT_TRUE(*a[2]);
        EXPECT_FALSE(*a[4]);
        a.set_count(1);  // deletes the holders that fall away
        EXPECT_EQ(alive, 1);
        a.push(new UndoCmdHolder(UndoCmdHolder::create<Probe>(&alive)));
        a.push(new UndoCmdHolder(UndoCmdHolder::create<Probe>(&alive)));
        a.remove(0);
        EXPECT_EQ(alive, 2);

        Array<UndoCmdHolder*> copy = a;  // copies hold new holders of the same objects
        a.clear();
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(copy.count(), 2);
    }
    // Leaving the scope destroys both arrays, their holders and the last two Probes.
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace korvel
