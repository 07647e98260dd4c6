// The runtime command table: every row's inline step does what its command's Execute does, the
// factory of compiled files makes every row's class, and only the exact classes of the table
// run inline.
#include "runtime/command_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <typeinfo>

#include "tests/support/engine_builder.h"

using namespace gorva_test;
using Lines = std::vector<std::string>;

namespace {

// Forwards to another command: a class without a row, so the engine runs it through Execute,
// as it runs any command it does not know.
class ThroughExecute : public korvel::ParserCmdBase {
public:
    explicit ThroughExecute(ParserCmdHolder inner) : inner_(std::move(inner)) {}
    void GetClassId(korvel::iid& out) override { inner_->GetClassId(out); }
    void Execute(korvel::IParserService* service, object& record) override {
        inner_->Execute(service, record);
    }
    bool Save(korvel::IStreamWrite* s) override { return inner_->Save(s); }
    bool Load(korvel::IStreamRead* s) override { return inner_->Load(s); }
    const char* Name() override { return inner_->Name(); }
    bool Argument(string& out) override { return inner_->Argument(out); }

private:
    ParserCmdHolder inner_;
};

// A PushTag whose Execute pushes another tag: were it taken for its base class, the engine
// would push its tagName inline.
class RenamingPushTag : public korvel::PushTagParserCmd {
public:
    using PushTagParserCmd::PushTagParserCmd;
    void Execute(korvel::IParserService*, object& record) override {
        record = korvel::make_object<Gen>(u"renamed");
    }
};

struct Outcome {
    RunResult result;
    int position;
    Lines records;
    string text;
    bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "result " << static_cast<int>(o.result) << " at " << o.position << ", records "
        << testing::PrintToString(o.records) << ", text \"" << korvel::ToUtf8(o.text) << "\"";
}

// `command` between text work that shows what it did: it fires with "ab" below a pushed "c" on
// the text stack, then "d" is added, and the current text is recorded, the stack popped and the
// text recorded again, before an attribute takes the text.
Outcome RunAround(const ParserCmdHolder& command) {
    Engine g = Build({{0,
                       1,
                       {{{}, {Match(u"ab", 2, 1)}},
                        {{}, {}},
                        {PushText(), {Match(u"c", 3, 1)}},
                        {command, {Match(u"d", 4, 1)}},
                        {SetText(), {To(5)}},
                        {PopText(), {To(6)}},
                        {SetText(), {To(7)}},
                        {SetAttrText(u"t"), {To(1)}}}}});
    const string text = u"abcd";
    int pos = -1;
    const RunResult r = g->Run(&text, &pos);
    return {r, pos, RecordLines(*g), g->GetText()};
}

std::string NameOf(const korvel::RuntimeCommand& row) {
    ParserCmdHolder c = row.create();
    return c ? c->Name() : "?";
}

}  // namespace

TEST(CommandTable, EveryRowRunsInlineAsItsCommandsExecuteDoes) {
    Engine factory = NewEngine();
    for (const korvel::RuntimeCommand& row : korvel::kRuntimeCommands) {
        SCOPED_TRACE(NameOf(row));
        // As a compiled file makes it: from its class identifier.
        ParserCmdHolder command = factory->CreateCmd(row.classId);
        ASSERT_TRUE(command);
        EXPECT_TRUE(typeid(*command.get()) == *row.type);
        korvel::iid id;
        command->GetClassId(id);
        EXPECT_TRUE(id == row.classId);
        // Distinct field values, so that an operand read from the wrong field shows.
        for (int i = 0; i < row.fieldCount; ++i)
            *row.field(*command.get(), i) = u"f" + string(1, char16_t(u'0' + i));
        EXPECT_EQ(row.field(*command.get(), row.fieldCount), nullptr);

        const Outcome inline_ = RunAround(command);
        const Outcome executed = RunAround(Cmd<ThroughExecute>(command));
        EXPECT_EQ(inline_.result, RunResult::kSuccess);
        EXPECT_EQ(inline_, executed);
    }
}

TEST(CommandTable, ClassesOutsideTheTableAreNotMadeFromFilesNorRunInline) {
    Engine g = NewEngine();
    EXPECT_FALSE(g->CreateCmd(korvel::iid{1, 2, 3, 4}));
    EXPECT_EQ(korvel::FindRuntimeCommand(korvel::iid{1, 2, 3, 4}), nullptr);

    // A subclass of a built-in command keeps its class identifier but not its row.
    const ParserCmdHolder renaming = Cmd<RenamingPushTag>(u"x");
    EXPECT_EQ(korvel::FindRuntimeCommand(*renaming.get()), nullptr);
    const Outcome o = RunAround(renaming);
    EXPECT_EQ(o.result, RunResult::kSuccess);
    EXPECT_EQ(o.records, (Lines{"push:renamed", "text:cd", "text:ab", "attr:t=ab"}));
}
