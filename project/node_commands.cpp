#include "project/node_commands.h"

#include <algorithm>
#include <array>

#include "project/parser_node.h"
#include "runtime/parser_cmd.h"

namespace document {

namespace {

using korvel::make_object;
using korvel::object;

object Nothing(const NodeProperty&) { return object(); }

template <class Cmd>
object Plain(const NodeProperty&) {
    return make_object<Cmd>();
}

}  // namespace

constexpr NodeCommandInfo kNodeCommands[kNodeCommandCount] = {
    {kCmdStart, u"Start", u"NODE_START", 0, -1, 0, Nothing},
    {kCmdEnd, u"End", u"NODE_END", 0, -1, 0, Nothing},
    {kCmdNone, u"None", u"NODE_NONE", 0, 0, 0, Nothing},
    {kCmdClearText, u"ClearText", u"NODE_CLEARTEXT", 0, 1, 0, Plain<korvel::ClearTextParserCmd>},
    {kCmdPushTag, u"PushTag", u"NODE_PUSHTAG", kArgTagName, 2, 0,
     [](const NodeProperty& p) -> object {
         return make_object<korvel::PushTagParserCmd>(p.tagName);
     }},
    {kCmdPopTag, u"PopTag", u"NODE_POPTAG", 0, 3, 0, Plain<korvel::PopTagParserCmd>},
    {kCmdSetAttr, u"SetAttr", u"NODE_SETATTR", kArgAttrName | kArgAttrValue, 4, 0,
     [](const NodeProperty& p) -> object {
         return make_object<korvel::SetAttrParserCmd>(p.attrName, p.attrValue);
     }},
    {kCmdSetAttrText, u"SetAttrText", u"NODE_SETATTRTEXT", kArgTextAttrName, 5, 0,
     [](const NodeProperty& p) -> object {
         return make_object<korvel::SetAttrTextParserCmd>(p.textAttrName);
     }},
    {kCmdSetText, u"SetText", u"NODE_SETTEXT", 0, 6, 0, Plain<korvel::SetTextParserCmd>},
    {kCmdPushText, u"PushText", u"NODE_PUSHTEXT", 0, 7, 0, Plain<korvel::PushTextParserCmd>},
    {kCmdPopText, u"PopText", u"NODE_POPTEXT", 0, 8, 0, Plain<korvel::PopTextParserCmd>},
    // The comment box: drawn as its text, and last in the menus, apart from the commands.
    {kCmdDesc, u"Desc", nullptr, kArgDescText, 9, 1,
     [](const NodeProperty& p) -> object {
         return make_object<korvel::DescParserCmd>(p.descText);
     }},
};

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
