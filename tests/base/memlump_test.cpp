/*
 * Tests the lump allocator MemAllocLump_inc, whose constructor takes the lump size, and Stackdata,
 * a stack whose nodes come from such an allocator. Allocation bumps a pointer inside the current
 * lump and opens a new lump when a request does not fit; reset makes the lumps reusable. lumps()
 * reports each lump's capacity, used bytes and whether it is current, and the tests compare these
 * snapshots.
 */
#include "base/memlump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/stackdata.h"

namespace korvel {
namespace {

TEST(LumpAllocator, BumpsWithinALumpAndAppendsWhenFull) {
    MemAllocLump_inc m(64);
    auto* a = static_cast<char*>(m.alloc(16));
    auto* b = static_cast<char*>(m.alloc(16));
    // Consecutive allocations are adjacent, and the first sits on a 16-byte boundary.
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    m.alloc(40);  // does not fit in the 32 bytes left
    auto lumps = m.lumps();
    ASSERT_EQ(lumps.size(), 2u);
    // The first lump keeps its 32 used bytes; its spare 32 stay unused once the 40-byte request
    // has moved on.
    EXPECT_EQ(lumps[0].used, 32u);
    EXPECT_EQ(lumps[1].used, 40u);
    EXPECT_TRUE(lumps[1].current);
}

TEST(LumpAllocator, LargeRequestGetsALumpOfExactlyItsSize) {
    MemAllocLump_inc m(64);
    m.alloc(8);
    m.alloc(1000);
    auto lumps = m.lumps();
    ASSERT_EQ(lumps.size(), 2u);
    // 1000 exceeds the 64-byte lump size, so the new lump is sized to the request rather than to
    // 64.
    EXPECT_EQ(lumps[1].capacity, 1000u);
    EXPECT_EQ(lumps[1].used, 1000u);
}

TEST(LumpAllocator, ResetReusesLumpsAndDropsEmptyOnesTooSmall) {
    MemAllocLump_inc m(64);
    void* first = m.alloc(64);
    m.alloc(64);
    m.reset();
    EXPECT_EQ(m.alloc(10), first);  // reused, no heap call
    ASSERT_EQ(m.lumps().size(), 2u);

    m.reset();
    m.alloc(200);  // both empty lumps are too small: freed during the search
    auto lumps = m.lumps();
    ASSERT_EQ(lumps.size(), 1u);
    EXPECT_EQ(lumps[0].capacity, 200u);

    // A non-empty lump that is too small is skipped, not freed.
    MemAllocLump_inc k(64);
    k.alloc(60);
    k.alloc(60);
    // 60 + 60 exceeds 64, so the second request opens a second lump while the first, not empty,
    // stays.
    EXPECT_EQ(k.lumps().size(), 2u);
}

TEST(Stack, PushPopAndWalkFromTheBottom) {
    Stackdata<std::string> s(128);
    s.push() = "a";
    s.push() = "b";
    s.push() = "c";
    EXPECT_EQ(s.depth(), 3);
    EXPECT_EQ(s.top(), "c");
    std::string walked;
    s.for_each([&](std::string& v) { walked += v; });
    EXPECT_EQ(walked, "abc");
    EXPECT_EQ(s.at(1), "b");

    // pop_to takes a target depth; above the current depth or negative, it fails and changes
    // nothing.
    EXPECT_FALSE(s.pop_to(4));
    EXPECT_FALSE(s.pop_to(-1));
    EXPECT_EQ(s.depth(), 3);
    EXPECT_TRUE(s.pop_to(1));
    EXPECT_EQ(s.top(), "a");
    EXPECT_EQ(s.push(), "");  // a fresh value in a reused node
}

TEST(Stack, ReusesNodesSoSteadyStateAllocatesNothing) {
    Stackdata<int> s(256);
    for (int i = 0; i < 10; ++i) s.push() = i;
    const auto before = s.allocator().lumps();
    for (int round = 0; round < 100; ++round) {
        s.pop_to(round % 3);
        while (s.depth() < 10) s.push() = round;
    }
    s.pop_to(0);
    for (int i = 0; i < 10; ++i) s.push() = i;
    const auto after = s.allocator().lumps();
    ASSERT_EQ(before.size(), after.size());
    // Equal used bytes per lump after 100 rounds of popping and refilling show that popped nodes
    // are reused rather than newly allocated.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].used, after[i].used);
}

TEST(Stack, ValuesAreDestroyedOnPopClearAndDestruction) {
    static int alive = 0;
    struct Counted {
        Counted() { ++alive; }
        ~Counted() { --alive; }
    };
    {
        Stackdata<Counted> s(64);
        for (int i = 0; i < 5; ++i) s.push();
        s.pop_to(2);
        // Popping to depth 2 destroys three of the five values.
        EXPECT_EQ(alive, 2);
        s.clear();
        EXPECT_EQ(alive, 0);
        s.push();
        s.push();
    }
    // The two values pushed after clear are destroyed with the stack.
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace korvel
