// The node commands: one row per command says everything the rest of the program needs to
// know of it: its name, its canvas icon, the argument rows the property grid shows for it,
// where the "add node" menus offer it, and the runtime command it builds into (a row of
// kRuntimeCommands, runtime/command_table.h, which says how the engine runs it and how a
// compiled parser file makes it).
//
// Every list of commands (the menus, the icons, the grid's rows and options, the names in
// messages, the build, the tests' every-command graphs) is made from `kNodeCommands`, so a new
// command is one enum value and one row here, plus its runtime class (runtime/parser_cmd.h)
// and row (runtime/command_table.h), its icon resource and its two menu command ids
// (app/commands.h). The tables are checked against each other at compile time; the table is
// constexpr here so that tables elsewhere (the menu command ids) can be checked against it
// too. docs/development.md's "Adding a node command" section lists the steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/object.h"
#include "runtime/command_table.h"

namespace document {

struct NodeProperty;

// Stored in project files and clipboard records as the node's command: never renumber a
// value, only append. Keep `kNodeCommands` in the same order (checked at compile time).
enum NodeCommand : int32_t {
    kCmdStart = 0,
    kCmdEnd = 1,
    kCmdNone = 2,
    kCmdClearText = 3,
    kCmdPushTag = 4,
    kCmdPopTag = 5,
    kCmdSetAttr = 6,
    kCmdSetAttrText = 7,
    kCmdSetText = 8,
    kCmdPushText = 9,
    kCmdPopText = 10,
    kCmdDesc = 11,
    kNodeCommandCount  // not a command: the number of them
};

// The argument fields of NodeProperty that a command uses; the property grid shows a row for
// each, and explanations and messages quote the main one.
enum NodeArgument : uint32_t {
    kArgTagName = 1u << 0,
    kArgAttrName = 1u << 1,
    kArgAttrValue = 1u << 2,
    kArgTextAttrName = 1u << 3,
    kArgDescText = 1u << 4,  // edited in place on the canvas, not in the grid
};

struct NodeCommandInfo {
    NodeCommand command;
    const char16_t* name;  // as menus, the property grid and messages show it ("PushTag")
    // The PSD resource of its canvas icon; null for a command drawn otherwise (the comment box).
    const char16_t* icon;
    // NodeArgument bits; in the order of the bits they fill the runtime command's string fields
    // (RuntimeCommand::field), one each.
    uint32_t arguments;
    // Its place in the "add node" menus, from 0; -1: never offered (Start and End exist once
    // per parser and are made with it). A separator goes between entries of different sections.
    int menuOrder;
    int menuSection;
    // The runtime command this node runs; null for a node that does nothing.
    const korvel::RuntimeCommand* runtime;

    // A new runtime command holding the arguments of `p`; an empty holder for a node that does
    // nothing.
    korvel::object makeCommand(const NodeProperty& p) const;
};

// Indexed by NodeCommand.
inline constexpr NodeCommandInfo kNodeCommands[kNodeCommandCount] = {
    {kCmdStart, u"Start", u"NODE_START", 0, -1, 0, nullptr},
    {kCmdEnd, u"End", u"NODE_END", 0, -1, 0, nullptr},
    {kCmdNone, u"None", u"NODE_NONE", 0, 0, 0, nullptr},
    {kCmdClearText, u"ClearText", u"NODE_CLEARTEXT", 0, 1, 0,
     &korvel::RuntimeCommandOf<korvel::ClearTextParserCmd>()},
    {kCmdPushTag, u"PushTag", u"NODE_PUSHTAG", kArgTagName, 2, 0,
     &korvel::RuntimeCommandOf<korvel::PushTagParserCmd>()},
    {kCmdPopTag, u"PopTag", u"NODE_POPTAG", 0, 3, 0,
     &korvel::RuntimeCommandOf<korvel::PopTagParserCmd>()},
    {kCmdSetAttr, u"SetAttr", u"NODE_SETATTR", kArgAttrName | kArgAttrValue, 4, 0,
     &korvel::RuntimeCommandOf<korvel::SetAttrParserCmd>()},
    {kCmdSetAttrText, u"SetAttrText", u"NODE_SETATTRTEXT", kArgTextAttrName, 5, 0,
     &korvel::RuntimeCommandOf<korvel::SetAttrTextParserCmd>()},
    {kCmdSetText, u"SetText", u"NODE_SETTEXT", 0, 6, 0,
     &korvel::RuntimeCommandOf<korvel::SetTextParserCmd>()},
    {kCmdPushText, u"PushText", u"NODE_PUSHTEXT", 0, 7, 0,
     &korvel::RuntimeCommandOf<korvel::PushTextParserCmd>()},
    {kCmdPopText, u"PopText", u"NODE_POPTEXT", 0, 8, 0,
     &korvel::RuntimeCommandOf<korvel::PopTextParserCmd>()},
    // The comment box: drawn as its text, and last in the menus, apart from the commands.
    {kCmdDesc, u"Desc", nullptr, kArgDescText, 9, 1,
     &korvel::RuntimeCommandOf<korvel::DescParserCmd>()},
};

// The row of `command`, or null for a value no command has (damaged or newer files).
inline const NodeCommandInfo* FindNodeCommand(int32_t command) noexcept {
    return command >= 0 && command < kNodeCommandCount ? &kNodeCommands[command] : nullptr;
}

// The argument a person knows a node by: the tag of a PushTag, "name=value" of a SetAttr, the
// attribute of a SetAttrText; empty for a command that takes none (and for the comment box,
// whose text is shown whole).
std::u16string MainArgument(const NodeProperty& p);

// The commands the "add node" menus offer, in menu order.
std::span<const NodeCommandInfo* const> MenuCommands();

}  // namespace document
