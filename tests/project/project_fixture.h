// Small builders for parser documents and project trees used by several tests.
#pragma once

#include <vector>

#include "base/mem_stream.h"
#include "project/document.h"

namespace gorva_test {

using namespace document;

// The bytes a project file of the document would hold now (empty when writing failed).
inline std::vector<unsigned char> ProjectBytes(IDocument& doc) {
    korvel::MemStreamWrite w;
    // The root is used as a FolderItem and written together with the document settings.
    if (!WriteProject(w, doc.GetSettings(), *FolderItemRef(doc.GetRoot()))) return {};
    return std::vector<unsigned char>(w.data(), w.data() + w.size());
}

inline ParserNodeRef AddNode(ParserDocRef& doc, int32_t command, int32_t x = 0, int32_t y = 0,
                             korvel::IUndoList* undo = nullptr) {
    // The node is created first and its property set afterwards on the same undo list, so undoing
    // that list reverses both.
    ParserNodeRef n = korvel::GraphRef(doc)->NewNode(undo);
    // Only command and position are set; every other field keeps the NodeProperty default.
    NodeProperty p;
    p.command = command;
    p.x = x;
    p.y = y;
    n->SetProperty(p, undo);
    return n;
}

// Index into the graph's node list; in a new parser document 0 is Start and 1 is End.
inline ParserNodeRef NodeOf(ParserDocRef& doc, int index) {
    return korvel::GraphRef(doc)->GetNode(index);
}

inline ParserLinkRef Connect(const ParserNodeRef& from, const ParserNodeRef& to,
                             const LinkProperty& prop = {}, korvel::IUndoList* undo = nullptr) {
    korvel::GraphNodeRef src = from, dst = to;
    // Slot GetOutputCount() appends after the source's existing outputs and GetInputCount() after
    // the target's inputs, so links keep the order they were made in. For example, a node with two
    // outputs gets this link at slot 2.
    ParserLinkRef l = src->NewLink(src->GetOutputCount(), dst, dst->GetInputCount(), undo);
    l->SetProperty(prop, undo);
    return l;
}

// A link whose condition is a regex match; the text action defaults to kTextAdvance.
inline LinkProperty Regex(std::u16string_view re, int32_t action = kTextAdvance) {
    LinkProperty p;
    p.condition = kCondRegex;
    p.regex = re;
    p.textAction = action;
    return p;
}

// A link whose condition calls the parser with the given name.
inline LinkProperty Call(std::u16string_view parser) {
    LinkProperty p;
    p.condition = kCondParser;
    p.parserName = parser;
    return p;
}

inline ParserDocRef NewParser(treedata::TreeNodeRef parent, std::u16string_view name,
                              korvel::IUndoList* undo = nullptr) {
    // Created as a ParserItem but held as a ParserDocRef. The name is set with no undo, so only
    // the insertion at the end of the parent's children reaches the undo list.
    ParserDocRef doc = ParserDocRef::create<ParserItem>();
    doc->SetName(string(name), nullptr);
    treedata::TreeNodeRef asTree = doc;
    parent->InsertChild(asTree, parent->GetChildCount(), undo);
    return doc;
}

inline FolderItemRef NewFolder(treedata::TreeNodeRef parent, std::u16string_view name) {
    // Same as NewParser for a folder, but nothing at all is recorded for undo.
    FolderItemRef f = FolderItemRef::create<FolderItem>();
    f->SetName(string(name), nullptr);
    treedata::TreeNodeRef asTree = f;
    parent->InsertChild(asTree, parent->GetChildCount(), nullptr);
    return f;
}

// A project with nested groups, several parsers, every node command and every link condition.
inline void FillRichProject(IDocument& doc) {
    DocumentSettings st;
    st.documentTag = u"records";
    st.encoding = u"UTF-16";
    st.doctypeName = u"records";
    st.publicId = u"-//Gorva//Records//EN";
    st.systemId = u"records.dtd";
    // The settings give every text field a value, so all of them take part in the saved bytes.
    doc.SetSettings(st);
    treedata::TreeNodeRef root = doc.GetRoot();

    // A non-ASCII group name that holds the Number parser and an empty group named Empty.
    FolderItemRef lexers = NewFolder(root, u"字句");
    ParserDocRef number = NewParser(lexers, u"Number");
    NewFolder(lexers, u"Empty");
    {
        ParserNodeRef start = NodeOf(number, 0), end = NodeOf(number, 1);
        ParserNodeRef push = AddNode(number, kCmdPushTag, 100, 40);
        NodeProperty p = push->GetProperty();
        p.tagName = u"num";
        push->SetProperty(p, nullptr);
        ParserNodeRef text = AddNode(number, kCmdSetText, 160, 40);
        ParserNodeRef pop = AddNode(number, kCmdPopTag, 220, 40);
        // Number reads Start -> PushTag "num" -> SetText -> PopTag -> End, entered only on the
        // regex [0-9]+ with text appended.
        Connect(start, push, Regex(u"[0-9]+", kTextAdvanceAppend));
        Connect(push, text);
        Connect(text, pop);
        Connect(pop, end);
    }

    ParserDocRef main = NewParser(root, u"Main");
    // Main is marked as the start parser without undo.
    main->SetStart(true, nullptr);
    ParserNodeRef start = NodeOf(main, 0), end = NodeOf(main, 1);
    ParserNodeRef prev = start;
    // One node of every command a node can be made with (Start and End come with the parser).
    for (const NodeCommandInfo& info : kNodeCommands) {
        if (info.menuOrder < 0) continue;
        const int32_t cmd = info.command;
        // Positions scale with the command, so command 3 is placed at (120, 30).
        ParserNodeRef n = AddNode(main, cmd, 40 * cmd, 10 * cmd);
        NodeProperty p = n->GetProperty();
        p.tagName = u"item";
        p.attrName = u"kind";
        p.attrValue = u"値";
        p.textAttrName = u"text";
        p.descText = u"説明\nline two";
        n->SetProperty(p, nullptr);
        // The condition cycles with the command: cmd 3 (3 % 3 = 0, odd) gives regex \s* test-only,
        // cmd 4 gives a call to Number, and cmd 5 gives a default LinkProperty.
        LinkProperty lp = cmd % 3 == 0   ? Regex(u"\\s*", cmd % 2 ? kTextTestOnly : kTextAdvance)
                          : cmd % 3 == 1 ? Call(u"Number")
                                         : LinkProperty{};
        // Geometry also follows the command, so for cmd 5 this gives x 5, y -5, style 1, width 5,
        // align 2, and each link record differs.
        lp.x = cmd;
        lp.y = -cmd;
        lp.style = cmd % 2;
        lp.width = cmd;
        lp.align = cmd % 3;
        Connect(prev, n, lp);
        prev = n;
    }
    // The last node in the chain leads to End.
    Connect(prev, end);
    Connect(prev, prev, Regex(u"x"));  // a self-loop, tried after the link to End
}

}  // namespace gorva_test
