// The node commands: one row per command says everything the rest of the program needs to
// know of it: its name, its canvas icon, the argument rows the property grid shows for it,
// where the "add node" menus offer it, and the runtime command object it builds into.
//
// Every list of commands (the menus, the icons, the grid's rows and options, the names in
// messages, the build, the tests' every-command graphs) is made from `kNodeCommands`, so a new
// command is one enum value and one row here, plus its runtime class (runtime/parser_cmd.h),
// its icon resource and its two menu command ids (app/commands.h). The README's "Adding a node
// command" section lists those steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/object.h"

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
    uint32_t arguments;  // NodeArgument bits
    // Its place in the "add node" menus, from 0; -1: never offered (Start and End exist once
    // per parser and are made with it). A separator goes between entries of different sections.
    int menuOrder;
    int menuSection;
    // The runtime command this node runs; an empty holder for a node that does nothing.
    korvel::object (*makeCommand)(const NodeProperty& p);
};

// Indexed by NodeCommand.
extern const NodeCommandInfo kNodeCommands[kNodeCommandCount];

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
