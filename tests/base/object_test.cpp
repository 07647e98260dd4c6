/*
 * Tests the reference-counted object model, which has interfaces tagged by iids, classes that
 * answer query_interface, iface_object holders owning strong references and iface_reference
 * holders owning weak ones. A holder narrows to another interface by asking the object's
 * query_interface, and every holder of one object shares the count block reached through
 * get_count_block. Strong and Weak read that block's counts, and g_alive tracks live Dog objects
 * to show when an object is destroyed. The last tests race holders across threads to check that
 * counts stay balanced and that an object dies once.
 */
#include "base/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvel {
namespace {

class IAnimal {
public:
    virtual int Legs() = 0;

protected:
    // A protected destructor keeps callers from deleting the object through an interface pointer.
    ~IAnimal() = default;
};
KORVEL_DECLARE_IID(IAnimal_IID, 1, 2, 3, 4);

class INamed {
public:
    virtual const char* Name() = 0;

protected:
    ~INamed() = default;
};
KORVEL_DECLARE_IID(INamed_IID, 1, 2, 3, 5);

class IFlyer {
public:
    virtual bool Flies() = 0;

protected:
    ~IFlyer() = default;
};
// Narrowing a Dog to Flyer can only come back empty if iid equality also compares the third word.
KORVEL_DECLARE_IID(IFlyer_IID, 1, 2, 4, 4);  // differs from IAnimal only in the third word

// Rises on each Dog construction and falls on each destruction, FlyingDog included since it
// constructs a Dog.
std::atomic<int> g_alive{0};

class Dog : public IAnimal, public INamed, public virtual object_base {
public:
    Dog() { ++g_alive; }
    ~Dog() override { --g_alive; }
    int Legs() override { return 4; }
    const char* Name() override { return "dog"; }
    // Returns this pointer converted to the requested interface; unknown ids fall through to
    // object_base.
    void* query_interface(const iid& id) noexcept override {
        if (id == IAnimal_IID::get()) return static_cast<IAnimal*>(this);
        if (id == INamed_IID::get()) return static_cast<INamed*>(this);
        return object_base::query_interface(id);
    }
};

// Inherits an implementation: still one count block, and the base's interfaces stay visible.
class FlyingDog : public IFlyer, public Dog, public virtual object_base {
public:
    bool Flies() override { return true; }
    void* query_interface(const iid& id) noexcept override {
        if (id == IFlyer_IID::get()) return static_cast<IFlyer*>(this);
        // Unmatched ids go to Dog, so a FlyingDog also answers IAnimal and INamed.
        return Dog::query_interface(id);
    }
};

using Animal = iface_object<IAnimal, IAnimal_IID>;
using Named = iface_object<INamed, INamed_IID>;
using Flyer = iface_object<IFlyer, IFlyer_IID>;
using AnimalRef = iface_reference<IAnimal, IAnimal_IID>;

int Strong(const object& h) {
    return static_cast<object_count*>(h.get_count_block())->strong_count();
}
int Weak(const object& h) { return static_cast<object_count*>(h.get_count_block())->weak_count(); }

TEST(ObjectModel, CreatedObjectStartsWithOneStrongAndOneWeakReference) {
    Animal a = Animal::create<Dog>();
    ASSERT_TRUE(a);
    // The weak count includes one reference kept while strong holders exist, so a fresh object
    // shows 1 and 1.
    EXPECT_EQ(Strong(a), 1);
    EXPECT_EQ(Weak(a), 1);
    EXPECT_EQ(a->Legs(), 4);
    a.reset();
    EXPECT_EQ(g_alive, 0);
}

TEST(ObjectModel, NarrowingFindsEachInterfaceAndSharesTheObject) {
    Animal a = Animal::create<Dog>();
    Named n = a;
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->Name(), "dog");
    EXPECT_TRUE(n.same(a));
    // Narrowing adds a strong reference to the same object rather than creating a new one.
    EXPECT_EQ(Strong(a), 2);

    Flyer f = a;  // a dog does not fly
    EXPECT_FALSE(f);
    EXPECT_EQ(Strong(a), 2);

    Animal empty;
    Named fromEmpty = empty;
    EXPECT_FALSE(fromEmpty);

    // Narrowing into a holder that owned something drops the old reference.
    Named other = make_object<Dog>();
    ASSERT_EQ(g_alive, 2);
    // Assigning an empty Flyer destroys the Dog that other held, leaving only the one a holds.
    other = f;
    EXPECT_FALSE(other);
    EXPECT_EQ(g_alive, 1);
}

TEST(ObjectModel, ImplementationInheritanceKeepsOneCountBlock) {
    Flyer f = Flyer::create<FlyingDog>();
    Animal a = f;
    Named n = f;
    ASSERT_TRUE(a && n);
    EXPECT_EQ(a.get_count_block(), f.get_count_block());
    // All three holders share the one block, each holding one strong reference.
    EXPECT_EQ(Strong(f), 3);
    f.reset();
    a.reset();
    EXPECT_EQ(g_alive, 1);
    n.reset();
    EXPECT_EQ(g_alive, 0);
}

TEST(ObjectModel, WeakHolderOfDeadObjectUpgradesToEmptyAndKeepsBlock) {
    Animal a = Animal::create<Dog>();
    AnimalRef w = a;
    AnimalRef w2 = w;
    auto* block = static_cast<object_count*>(a.get_count_block());
    // Two weak holders plus the one kept for the strong side make 3.
    EXPECT_EQ(block->weak_count(), 3);
    EXPECT_TRUE(w.lock());
    a.reset();
    EXPECT_EQ(g_alive, 0);
    // The block outlives the object for its weak holders (ASan would flag a freed block).
    EXPECT_EQ(block->strong_count(), 0);
    // Dropping the last strong holder destroys the Dog and releases the strong side's weak
    // reference, leaving only the two holders'.
    EXPECT_EQ(block->weak_count(), 2);
    EXPECT_FALSE(w.lock());
    EXPECT_TRUE(w.expired());
    w.reset();
    EXPECT_EQ(block->weak_count(), 1);
    w2.reset();  // frees the block
}

TEST(ObjectModel, AssignmentToSelfOrSameObjectKeepsItAlive) {
    Animal a = Animal::create<Dog>();
    Animal& alias = a;
    // Self-assignment must not release before adding, or the count would reach zero and destroy
    // the Dog.
    a = alias;
    ASSERT_TRUE(a);
    EXPECT_EQ(Strong(a), 1);
    a = Animal(a);  // move from a temporary copy of itself
    EXPECT_EQ(Strong(a), 1);
    a = object(a);  // narrowing assignment from the same object
    EXPECT_EQ(Strong(a), 1);
    EXPECT_EQ(a->Legs(), 4);
}

TEST(ObjectModel, RawPointerConstructionTakesANewReference) {
    Animal a = Animal::create<Dog>();
    // Constructing from a raw object pointer adds a reference instead of adopting an existing one.
    object raw(a.get_object());
    EXPECT_EQ(Strong(a), 2);
    Animal again(raw.get_object());
    EXPECT_EQ(Strong(a), 3);
    EXPECT_TRUE(again.same(a));
}

TEST(ObjectModel, HoldersCopiedAcrossThreadsLoseNoCount) {
    Animal a = Animal::create<Dog>();
    AnimalRef w = a;
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                Animal copy = a;
                Named n = copy;
                AnimalRef wc = w;
                Animal up = wc.lock();
                ASSERT_TRUE(up);
            }
        });
    for (auto& t : threads) t.join();
    // After all threads join, every temporary copy, narrowing and lock has been released again.
    EXPECT_EQ(Strong(a), 1);
    EXPECT_EQ(Weak(a), 2);
}

TEST(ObjectModel, LastReleaseOnAnotherThreadDestroysExactlyOnce) {
    // Strong and weak holders race to drop; the object dies once and upgrades never revive it.
    for (int round = 0; round < 200; ++round) {
        Animal a = Animal::create<Dog>();
        AnimalRef w = a;
        std::atomic<int> revived{0};
        // Moving a into the thread makes that thread's reset the last strong release.
        std::thread dropper([h = std::move(a)]() mutable { h.reset(); });
        std::thread upgrader([&] {
            for (int i = 0; i < 50; ++i)
                if (Animal up = w.lock()) revived += up->Legs() == 4 ? 0 : 1;
        });
        dropper.join();
        upgrader.join();
        EXPECT_EQ(revived, 0);
        EXPECT_FALSE(w.lock());
    }
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
}  // namespace korvel
