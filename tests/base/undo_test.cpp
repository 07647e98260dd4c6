/*
 * Exercises the UndoBase history through logging commands. Record opens one list per action with
 * NewList and fills it through RecordUndo with forward and inverse LogCmd pairs that append tags
 * to a shared string, so the log shows which commands Undo and Redo ran and in what order.
 */
#include "base/undo.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

// A command that appends its tag to a shared log when applied.
class LogCmd : public UndoCmd {
public:
    LogCmd(std::string* log, std::string tag) : log_(log), tag_(std::move(tag)) {}
    void Apply() override { *log_ += tag_; }

private:
    std::string* log_;
    std::string tag_;
};

// Records one action: forward commands F<tag>… and inverse commands I<tag>….
void Record(UndoBase& u, std::string* log, const std::string& tag, int pairs = 1) {
    UndoListBase* l = u.NewList();
    for (int i = 1; i <= pairs; ++i) {
        // With two pairs the tags are numbered, giving "f1 ", "i1 ", "f2 " and "i2 "; a single
        // pair gets no number, giving "fA " and "iA ".
        const std::string n = pairs > 1 ? std::to_string(i) : "";
        RecordUndo(l, UndoCmdHolder::create<LogCmd>(log, "f" + tag + n + " "),
                   UndoCmdHolder::create<LogCmd>(log, "i" + tag + n + " "));
    }
}

TEST(UndoHistory, UndoRunsInverseBackwardsAndRedoRunsForwardInOrder) {
    std::string log;
    UndoBase u;
    Record(u, &log, "", 2);
    EXPECT_TRUE(u.Undo());
    // The inverse commands run last-recorded first, so pair 2 is undone before pair 1.
    EXPECT_EQ(log, "i2 i1 ");
    log.clear();
    EXPECT_TRUE(u.Redo());
    EXPECT_EQ(log, "f1 f2 ");
}

TEST(UndoHistory, NewActionAfterUndoCutsTheRedoBranch) {
    std::string log;
    UndoBase u;
    Record(u, &log, "A");
    Record(u, &log, "B");
    u.Undo();
    Record(u, &log, "C");
    EXPECT_FALSE(u.CanRedo());
    EXPECT_FALSE(u.Redo());
    // Only A and C remain, because B was undone and then dropped when C was recorded.
    EXPECT_EQ(u.size(), 2);
    log.clear();
    EXPECT_TRUE(u.Undo());
    EXPECT_TRUE(u.Undo());
    EXPECT_EQ(log, "iC iA ");
    EXPECT_FALSE(u.Undo());
}

TEST(UndoHistory, CursorBeforeTheFirstListRedoesTheFirst) {
    std::string log;
    UndoBase u;
    EXPECT_FALSE(u.CanUndo());
    EXPECT_FALSE(u.CanRedo());
    Record(u, &log, "A");
    EXPECT_TRUE(u.Undo());
    // Undoing the only list leaves current null, which is a position before the first list.
    EXPECT_EQ(u.current(), nullptr);
    EXPECT_FALSE(u.CanUndo());
    EXPECT_TRUE(u.CanRedo());
    log.clear();
    EXPECT_TRUE(u.Redo());
    EXPECT_EQ(log, "fA ");
    EXPECT_EQ(u.current(), u.first());

    // A new action with every list undone discards them all.
    u.Undo();
    Record(u, &log, "B");
    EXPECT_EQ(u.size(), 1);
    EXPECT_FALSE(u.CanRedo());
}

TEST(UndoHistory, EmptyListsTakeAPlaceAndClearEmptiesEverything) {
    std::string log;
    UndoBase u;
    Record(u, &log, "A");
    u.NewList();  // an action that recorded nothing
    EXPECT_TRUE(u.Undo());
    // The empty list takes a full undo step even though it logs nothing.
    EXPECT_EQ(log, "");
    EXPECT_TRUE(u.Undo());
    EXPECT_EQ(log, "iA ");
    u.Clear();
    EXPECT_FALSE(u.Undo());
    EXPECT_FALSE(u.Redo());
    EXPECT_EQ(u.first(), nullptr);
}

}  // namespace
}  // namespace korvel
