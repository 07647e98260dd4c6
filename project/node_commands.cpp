#include "project/node_commands.h"

#include <algorithm>
#include <array>
#include <bit>

#include "project/parser_node.h"

namespace document {

namespace {

// The property field of each argument, in bit order: the order in which arguments fill the
// fields of their runtime command.
struct ArgumentField {
    NodeArgument argument;
    korvel::string NodeProperty::*field;
};
constexpr ArgumentField kArgumentFields[] = {
    {kArgTagName, &NodeProperty::tagName},     {kArgAttrName, &NodeProperty::attrName},
    {kArgAttrValue, &NodeProperty::attrValue}, {kArgTextAttrName, &NodeProperty::textAttrName},
    {kArgDescText, &NodeProperty::descText},
};

}  // namespace

korvel::object NodeCommandInfo::makeCommand(const NodeProperty& p) const {
    if (!runtime) return korvel::object();
    korvel::object made = runtime->create();
    auto* command = korvel::InterfaceOf<korvel::IParserCmd, korvel::IParserCmd_IID>(made);
    int field = 0;
    for (const ArgumentField& a : kArgumentFields)
        if (arguments & a.argument) *runtime->field(*command, field++) = p.*a.field;
    return made;
}

namespace {

constexpr bool IndexedByCommand() {
    for (int i = 0; i < kNodeCommandCount; ++i)
        if (kNodeCommands[i].command != i || !kNodeCommands[i].name) return false;
    return true;
}
static_assert(IndexedByCommand(), "kNodeCommands must hold one row per command, in enum order");

// The offered commands' menu places are 0, 1, 2 … without gaps or repeats.
constexpr int OfferedCount() {
    int n = 0;
    for (const NodeCommandInfo& c : kNodeCommands) n += c.menuOrder >= 0;
    return n;
}
constexpr bool MenuPlacesDense() {
    for (int place = 0; place < OfferedCount(); ++place) {
        int holders = 0;
        for (const NodeCommandInfo& c : kNodeCommands) holders += c.menuOrder == place;
        if (holders != 1) return false;
    }
    return true;
}
static_assert(MenuPlacesDense(), "menu places of the offered commands must be 0, 1, 2 …");

// Each runtime command is the command of exactly one node command (a class no node can build
// into would never be built, nor offered, nor tested with the others).
constexpr bool EveryRuntimeCommandHasOneRow() {
    for (const korvel::RuntimeCommand& r : korvel::kRuntimeCommands) {
        int rows = 0;
        for (const NodeCommandInfo& c : kNodeCommands) rows += c.runtime == &r;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(EveryRuntimeCommandHasOneRow(), "every row of kRuntimeCommands needs one row here");

// A node's arguments fill its runtime command's fields one for one (makeCommand), and a node
// that builds nothing has no arguments to keep.
constexpr bool ArgumentsFillTheFields() {
    for (size_t i = 1; i < std::size(kArgumentFields); ++i)
        if (kArgumentFields[i - 1].argument >= kArgumentFields[i].argument) return false;
    for (const NodeCommandInfo& c : kNodeCommands) {
        if (std::popcount(c.arguments) != (c.runtime ? c.runtime->fieldCount : 0)) return false;
        for (uint32_t rest = c.arguments; rest; rest &= rest - 1) {
            bool known = false;
            for (const ArgumentField& a : kArgumentFields) known |= (rest & -rest) == a.argument;
            if (!known) return false;
        }
    }
    return true;
}
static_assert(ArgumentsFillTheFields(),
              "a node's arguments must fill its runtime command's string fields, one each");

}  // namespace

std::u16string MainArgument(const NodeProperty& p) {
    const NodeCommandInfo* c = FindNodeCommand(p.command);
    if (!c) return {};
    if (c->arguments & kArgTagName) return p.tagName;
    if (c->arguments & kArgAttrName) return p.attrName + u"=" + p.attrValue;
    if (c->arguments & kArgTextAttrName) return p.textAttrName;
    return {};
}

std::span<const NodeCommandInfo* const> MenuCommands() {
    static const std::array<const NodeCommandInfo*, OfferedCount()> menu = [] {
        std::array<const NodeCommandInfo*, OfferedCount()> out{};
        for (const NodeCommandInfo& c : kNodeCommands)
            if (c.menuOrder >= 0) out[size_t(c.menuOrder)] = &c;
        return out;
    }();
    return menu;
}

}  // namespace document
