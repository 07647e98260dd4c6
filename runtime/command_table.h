// The runtime's node commands: one row per command class says how a compiled parser file makes
// it from its class identifier and how the engine runs it.
//
// Everything that maps a command class to something goes through `kRuntimeCommands`: the
// factory of compiled files (CreateParserCmd, which XmlParserProcess::CreateCmd answers with),
// the flat form of the engine (ParserProcess::Flatten takes each node's step op and operands
// from its row, once per change of the graph, so the step loop switches on a plain enum), and
// the project's command table, whose rows point at these (project/node_commands.h). A new
// command class is a row here and a row there; both tables are checked against each other at
// compile time.
//
// A row's `op` says what the engine does inline when a node of exactly this class fires;
// `StepOp::kOther` runs the command through its own Execute. A class derived from one of these
// has no row (its Execute may differ), so it runs through Execute too.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "runtime/parser_cmd.h"

namespace korvel {

// What the engine does when a node fires; `a` and `b` are the command's first and second
// string fields (see RuntimeCommand::field), read at every firing so that later edits of the
// command object are seen.
enum class StepOp : uint8_t {
    kNone,      // nothing: a comment, or a node without a command
    kPushTag,   // a: the tag name
    kPopTag,    //
    kAttr,      // a, b: the attribute name and value
    kAttrText,  // a: the attribute name; the value is the current text
    kText,      // a text record of the current text
    kClearText,
    kPushText,
    kPopText,
    kOther,  // not inline: the command's Execute, through its interface
};

// How many of the command's string fields an op reads (a, then b).
constexpr int StepOperands(StepOp op) {
    switch (op) {
        case StepOp::kPushTag:
        case StepOp::kAttrText:
            return 1;
        case StepOp::kAttr:
            return 2;
        default:
            return 0;
    }
}

struct RuntimeCommand {
    iid classId;                 // as compiled parser files store it: never change one
    const std::type_info* type;  // the exact class a row stands for
    object (*create)();          // a new command of the class with empty fields, for Load
    StepOp op;
    // The command's string fields in a fixed order: the engine's operands are the first
    // StepOperands(op) of them, and a project node's arguments fill them in the order of their
    // NodeArgument bits. `field(c, i)` is field i of `c` (an object of `type`), null from
    // fieldCount on.
    int fieldCount;
    string* (*field)(IParserCmd& command, int i);
};

namespace command_table {

template <class Cmd>
object Create() {
    return make_object<Cmd>();
}

template <class Cmd, string Cmd::*... kFields>
string* Field(IParserCmd& command, int i) {
    string* const fields[] = {&(static_cast<Cmd&>(command).*kFields)..., nullptr};
    return i >= 0 && i < static_cast<int>(sizeof...(kFields)) ? fields[i] : nullptr;
}

template <class Cmd, StepOp kOp, string Cmd::*... kFields>
constexpr RuntimeCommand Row() {
    return {Cmd::kClassId,
            &typeid(Cmd),
            &Create<Cmd>,
            kOp,
            static_cast<int>(sizeof...(kFields)),
            &Field<Cmd, kFields...>};
}

}  // namespace command_table

// Adding a command: its class in parser_cmd.h, a row here (the engine op it runs as, kOther
// when it has none, and its string fields), and its row in project/node_commands.h.
inline constexpr RuntimeCommand kRuntimeCommands[] = {
    command_table::Row<ClearTextParserCmd, StepOp::kClearText>(),
    command_table::Row<PushTagParserCmd, StepOp::kPushTag, &PushTagParserCmd::tagName>(),
    command_table::Row<PopTagParserCmd, StepOp::kPopTag>(),
    command_table::Row<SetAttrParserCmd, StepOp::kAttr, &SetAttrParserCmd::attrName,
                       &SetAttrParserCmd::attrValue>(),
    command_table::Row<SetAttrTextParserCmd, StepOp::kAttrText, &SetAttrTextParserCmd::attrName>(),
    command_table::Row<SetTextParserCmd, StepOp::kText>(),
    command_table::Row<PushTextParserCmd, StepOp::kPushText>(),
    command_table::Row<PopTextParserCmd, StepOp::kPopText>(),
    // A comment: its text is for people, so the engine passes it by.
    command_table::Row<DescParserCmd, StepOp::kNone, &DescParserCmd::descText>(),
};

// The row of a class identifier, or null for a class the runtime does not know.
constexpr const RuntimeCommand* FindRuntimeCommand(const iid& classId) {
    for (const RuntimeCommand& row : kRuntimeCommands)
        if (row.classId == classId) return &row;
    return nullptr;
}

// The row of the command's exact class, or null (another class, or one derived from a class of
// the table).
inline const RuntimeCommand* FindRuntimeCommand(IParserCmd& command) {
    const std::type_info& type = typeid(command);
    for (const RuntimeCommand& row : kRuntimeCommands)
        if (*row.type == type) return &row;
    return nullptr;
}

// The row of `Cmd`, for tables built at compile time; a class without a row fails to compile.
template <class Cmd>
consteval const RuntimeCommand& RuntimeCommandOf() {
    for (const RuntimeCommand& row : kRuntimeCommands)
        if (row.classId == Cmd::kClassId) return row;
    throw "the class has no row in kRuntimeCommands";
}

namespace command_table {

// Each class identifier once (the factory finds the first), and every op's operands among the
// row's fields.
constexpr bool RowsConsistent() {
    for (const RuntimeCommand& r : kRuntimeCommands) {
        if (r.op != StepOp::kOther && StepOperands(r.op) > r.fieldCount) return false;
        for (const RuntimeCommand* s = kRuntimeCommands; s != &r; ++s)
            if (s->classId == r.classId || s->type == r.type) return false;
    }
    return true;
}
static_assert(RowsConsistent(),
              "kRuntimeCommands: one row per class identifier, and an op's operands among its "
              "fields");

}  // namespace command_table

}  // namespace korvel
