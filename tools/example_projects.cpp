/*
 * Builds three sample documents (CSV, INI and S-expressions) by drawing parser graphs into an
 * IDocument. Drawing adds a named parser under the document root, places its nodes on a grid and
 * appends links in priority order, with labels placed as the editor would. Re and Call build regex
 * and sub-parser link conditions, and SetTag sets the output tag and encoding. Examples lists the
 * fill functions by name.
 */
#include "tools/example_projects.h"

#include <cmath>

namespace gorva_examples {

using namespace document;
using korvel::GraphNodeRef;
using korvel::GraphRef;

namespace {

constexpr int32_t kIconWidth = 80;  // the node icons' width (Desc nodes start no links here)

// Draws one parser: nodes placed on a grid (column, row), links with conditions.
class Drawing {
public:
    Drawing(IDocument& doc, std::u16string_view name, bool start) {
        // The new parser is appended as the root's last child and made the start parser when
        // asked.
        parser_ = ParserDocRef::create<ParserItem>();
        parser_->SetName(string(name), nullptr);
        treedata::TreeNodeRef asTree = parser_;
        treedata::TreeNodeRef root = doc.GetRoot();
        root->InsertChild(asTree, root->GetChildCount(), nullptr);
        if (start) doc.SetStartParser(parser_, nullptr);
    }

    // Nodes 0 and 1 of the parser's graph serve as its start and end; every other node comes from
    // NewNode.
    ParserNodeRef Start() { return GraphRef(parser_)->GetNode(0); }
    ParserNodeRef End() { return GraphRef(parser_)->GetNode(1); }
    void Place(ParserNodeRef node, int col, int row) {
        NodeProperty p = node->GetProperty();
        // Grid cell to pixels: column 2, row 1 lands at (280, 130).
        p.x = 20 + 130 * col;
        p.y = 40 + 90 * row;
        node->SetProperty(p, nullptr);
    }

    ParserNodeRef Node(int32_t command, int col, int row, std::u16string_view value = u"") {
        ParserNodeRef n = GraphRef(parser_)->NewNode(nullptr);
        NodeProperty p;
        p.command = command;
        p.x = 20 + 130 * col;
        p.y = 40 + 90 * row;
        // The value goes only into the field its command uses; other commands drop it.
        if (command == kCmdPushTag) p.tagName = value;
        if (command == kCmdSetAttrText) p.textAttrName = value;
        if (command == kCmdDesc) p.descText = value;
        n->SetProperty(p, nullptr);
        return n;
    }

    // A link in priority order (appended to the source's outputs).
    // Its label sits where the editor puts a new link's: 5 px right of the source's right edge,
    // on the grid, one 20-px label row lower per output the source already has (links back
    // along a row excepted).
    void Link(const ParserNodeRef& from, const ParserNodeRef& to, LinkProperty prop = {}) {
        GraphNodeRef src = from, dst = to;
        const NodeProperty s = from->GetProperty();
        // Rounds to the nearest multiple of 5, with halves going up: 102 becomes 100 and 103
        // becomes 105.
        auto snap = [](int32_t v) { return int32_t(std::floor((v + 2.5) / 5.0)) * 5; };
        // Offsets are relative to the source node. For a grid node at x = 20 + 130·col this gives
        // snap(105 + 130·col) − s.x = 85. Grid y values are already multiples of 5, so y adds only
        // 20 per existing output.
        prop.x = snap(s.x + kIconWidth + 5) - s.x;
        prop.y = snap(s.y) - s.y + 20 * src->GetOutputCount();
        // A link back along its own row would run straight through the nodes between: its
        // label goes above the row, so the line leaves upwards and loops back.
        const NodeProperty t = to->GetProperty();
        if (t.y == s.y && t.x <= s.x) {
            prop.x += 20;
            prop.y -= 40;
        }
        // The link is appended to both the source's outputs and the target's inputs. The label row
        // was computed from the output count before this link was added.
        ParserLinkRef l = src->NewLink(src->GetOutputCount(), dst, dst->GetInputCount(), nullptr);
        l->SetProperty(prop, nullptr);
    }

private:
    ParserDocRef parser_;
};

// A regex condition whose text action defaults to kTextAdvance; callers pass kTextAdvanceAppend
// where the match should also go into the text buffer.
LinkProperty Re(std::u16string_view pattern, int32_t action = kTextAdvance) {
    LinkProperty p;
    p.condition = kCondRegex;
    p.regex = pattern;
    p.textAction = action;
    return p;
}

// The sub-parser is looked up by name, so the name must match a Drawing's name, such as "Field".
LinkProperty Call(std::u16string_view parser) {
    LinkProperty p;
    p.condition = kCondParser;
    p.parserName = parser;
    return p;
}

void SetTag(IDocument& doc, std::u16string_view tag) {
    // Default settings with only the document tag and the encoding replaced.
    DocumentSettings s = DefaultSettings();
    s.documentTag = tag;
    s.encoding = u"UTF-8";
    doc.SetSettings(s);
}

}  // namespace

void FillCsv(IDocument& doc) {
    SetTag(doc, u"table");
    {
        // One field into the text buffer: "quoted, with "" for a quote" or bare.
        Drawing f(doc, u"Field", false);
        // Start clears the buffer. An opening quote then leads to quoted; otherwise a bare run up
        // to a comma, line break or quote is appended and ends the field.
        ParserNodeRef clear = f.Node(kCmdClearText, 1, 1);
        ParserNodeRef quoted = f.Node(kCmdNone, 2, 0);
        ParserNodeRef quote = f.Node(kCmdNone, 3, 0);
        f.Place(f.Start(), 0, 1);
        f.Place(f.End(), 4, 1);
        f.Link(f.Start(), clear);
        f.Link(clear, quoted, Re(u"\""));
        f.Link(clear, f.End(), Re(u"[^,\\r\\n\"]*", kTextAdvanceAppend));
        // Links out of quoted are tried in this order: a text run, a doubled quote, then the
        // closing quote.
        f.Link(quoted, quoted, Re(u"[^\"]+", kTextAdvanceAppend));
        f.Link(quoted, quote, Re(u"\"(?=\")", kTextAdvanceAppend));  // "" stands for one "
        // The second quote of a pair is consumed without being appended.
        f.Link(quote, quoted, Re(u"\""));
        f.Link(quoted, f.End(), Re(u"\""));
    }
    Drawing t(doc, u"CSV", true);
    t.Place(t.Start(), 0, 0);
    ParserNodeRef columns = t.Node(kCmdPushTag, 1, 0, u"columns");
    ParserNodeRef header = t.Node(kCmdNone, 2, 0);
    ParserNodeRef column = t.Node(kCmdPushTag, 3, 0, u"column");
    ParserNodeRef columnText = t.Node(kCmdSetText, 4, 0);
    ParserNodeRef columnEnd = t.Node(kCmdPopTag, 5, 0);
    ParserNodeRef columnsEnd = t.Node(kCmdPopTag, 5, 1);
    ParserNodeRef row = t.Node(kCmdNone, 1, 2);
    ParserNodeRef record = t.Node(kCmdPushTag, 2, 2, u"record");
    ParserNodeRef field = t.Node(kCmdNone, 3, 2);
    ParserNodeRef value = t.Node(kCmdPushTag, 4, 2, u"value");
    ParserNodeRef valueText = t.Node(kCmdSetText, 5, 2);
    ParserNodeRef valueEnd = t.Node(kCmdPopTag, 6, 2);
    ParserNodeRef recordEnd = t.Node(kCmdPopTag, 6, 3);
    // A note on the drawing; it gets no links.
    ParserNodeRef note =
        t.Node(kCmdDesc, 3, 4, u"First line: column names. Then one record per line.");
    t.Place(t.End(), 1, 4);
    (void)note;

    t.Link(t.Start(), columns);
    t.Link(columns, header);
    // Each header field is read by Field, and its buffered text becomes a column element.
    t.Link(header, column, Call(u"Field"));
    t.Link(column, columnText);
    t.Link(columnText, columnEnd);
    // A comma continues the header; a line break or the end of the text closes columns.
    t.Link(columnEnd, header, Re(u","));
    t.Link(columnEnd, columnsEnd, Re(u"\\r?\\n|\\z"));
    t.Link(columnsEnd, row);
    // Tried before the unconditional record link, so the end of the text yields no empty record.
    t.Link(row, t.End(), Re(u"\\z"));
    t.Link(row, record);
    t.Link(record, field);
    t.Link(field, value, Call(u"Field"));
    t.Link(value, valueText);
    t.Link(valueText, valueEnd);
    t.Link(valueEnd, field, Re(u","));
    // A comma starts the next field; a line break or the end of the text closes the record and
    // returns to row.
    t.Link(valueEnd, recordEnd, Re(u"\\r?\\n|\\z"));
    t.Link(recordEnd, row);
}

void FillIni(IDocument& doc) {
    SetTag(doc, u"config");
    Drawing d(doc, u"INI", true);
    // A blank line: optional spaces, an optional ; or # comment, then a line break or the end of
    // the text.
    const std::u16string_view blank = u"[ \\t]*(?:[;#][^\\r\\n]*)?(?:\\r?\\n|\\z)";
    d.Place(d.Start(), 0, 0);
    ParserNodeRef lines = d.Node(kCmdNone, 1, 0);
    ParserNodeRef nameStart = d.Node(kCmdClearText, 2, 0);
    ParserNodeRef section = d.Node(kCmdPushTag, 3, 0, u"section");
    ParserNodeRef sectionName = d.Node(kCmdSetAttrText, 4, 0, u"name");
    ParserNodeRef keys = d.Node(kCmdClearText, 5, 0);
    ParserNodeRef key = d.Node(kCmdPushTag, 3, 2, u"key");
    ParserNodeRef keyName = d.Node(kCmdSetAttrText, 4, 2, u"name");
    ParserNodeRef keyClear = d.Node(kCmdClearText, 5, 2);
    ParserNodeRef valueText = d.Node(kCmdSetText, 6, 2);
    ParserNodeRef keyEnd = d.Node(kCmdPopTag, 6, 1);
    ParserNodeRef keyStart = d.Node(kCmdClearText, 2, 2);
    ParserNodeRef sectionEnd = d.Node(kCmdPopTag, 6, 0);
    d.Place(d.End(), 1, 3);

    d.Link(d.Start(), lines);
    d.Link(lines, d.End(), Re(u"\\z"));
    d.Link(lines, lines, Re(blank));
    d.Link(lines, nameStart, Re(u"[ \\t]*\\["));
    // Section names must end in a character that is neither "]" nor whitespace, so trailing spaces
    // stay out of the appended text.
    d.Link(nameStart, section, Re(u"[^\\]\\r\\n]*[^\\]\\s]", kTextAdvanceAppend));
    d.Link(section, sectionName);
    d.Link(sectionName, keys, Re(u"[ \\t]*\\][ \\t]*(?:\\r?\\n|\\z)"));
    // In a section: its end (the next section or the end of the text), blank lines, or a key.
    d.Link(keys, sectionEnd, Re(u"(?=[ \\t]*\\[)|\\z"));
    d.Link(keys, keys, Re(blank));
    // This can match nothing; it only skips indentation before a key.
    d.Link(keys, keyStart, Re(u"[ \\t]*"));
    // Key names likewise leave out the whitespace before "=".
    d.Link(keyStart, key, Re(u"[^=\\r\\n]*[^=\\s]", kTextAdvanceAppend));
    d.Link(key, keyName);
    d.Link(keyName, keyClear, Re(u"[ \\t]*=[ \\t]*"));
    // The lazy match stops before trailing spaces at the line end, so the value leaves them out.
    // keyClear has emptied the buffer holding the key name first.
    d.Link(keyClear, valueText, Re(u"[^\\r\\n]*?(?=[ \\t]*(?:\\r?\\n|\\z))", kTextAdvanceAppend));
    d.Link(valueText, keyEnd, Re(u"[ \\t]*(?:\\r?\\n|\\z)"));
    d.Link(keyEnd, keys);
    // After a section closes, the top-level loop looks for another section or the end.
    d.Link(sectionEnd, lines);
}

void FillSexpr(IDocument& doc) {
    SetTag(doc, u"sexpr");
    {
        // A list: "(" then items until ")"; an item is a list again or an atom.
        Drawing l(doc, u"List", false);
        l.Place(l.Start(), 0, 0);
        ParserNodeRef open = l.Node(kCmdPushTag, 1, 0, u"list");
        ParserNodeRef items = l.Node(kCmdNone, 2, 0);
        ParserNodeRef close = l.Node(kCmdPopTag, 3, 0);
        l.Place(l.End(), 4, 0);
        // Whitespace before "(" is skipped.
        l.Link(l.Start(), open, Re(u"\\s*\\("));
        l.Link(open, items);
        // The closing parenthesis is tried before another Item.
        l.Link(items, close, Re(u"\\s*\\)"));
        l.Link(items, items, Call(u"Item"));
        l.Link(close, l.End());
    }
    {
        Drawing i(doc, u"Item", false);
        i.Place(i.Start(), 0, 0);
        ParserNodeRef clear = i.Node(kCmdClearText, 1, 1);
        ParserNodeRef atom = i.Node(kCmdPushTag, 2, 1, u"atom");
        ParserNodeRef text = i.Node(kCmdSetText, 3, 1);
        ParserNodeRef done = i.Node(kCmdPopTag, 4, 1);
        i.Place(i.End(), 5, 0);
        // An item first tries a nested List and only then an atom.
        i.Link(i.Start(), i.End(), Call(u"List"));
        i.Link(i.Start(), clear, Re(u"\\s*"));
        // An atom is a run without whitespace or parentheses.
        i.Link(clear, atom, Re(u"[^\\s()]+", kTextAdvanceAppend));
        i.Link(atom, text);
        i.Link(text, done);
        i.Link(done, i.End());
    }
    Drawing top(doc, u"Document", true);
    top.Place(top.Start(), 0, 0);
    ParserNodeRef more = top.Node(kCmdNone, 1, 0);
    top.Place(top.End(), 2, 0);
    // The document needs at least one list; further lists follow until only whitespace remains.
    top.Link(top.Start(), more, Call(u"List"));
    top.Link(more, top.End(), Re(u"\\s*\\z"));
    top.Link(more, more, Call(u"List"));
}

const std::vector<Example>& Examples() {
    // Built on the first call and shared by every later call.
    static const std::vector<Example> all = {
        {"csv", FillCsv}, {"ini", FillIni}, {"sexpr", FillSexpr}};
    return all;
}

}  // namespace gorva_examples
