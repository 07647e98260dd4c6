// Byte layouts of project files and their records, against fixtures written field by field
// from the record tables, and the refusal of damaged files.
#include <gtest/gtest.h>

#include "base/mem_stream.h"
#include "bytes.h"
#include "project_fixture.h"

namespace gorva_test {
namespace {

using korvel::MemStreamRead;
using korvel::MemStreamWrite;

// The save gives the document the path "p.gvr", which the tests later check. A failed save is
// reported, but the bytes written so far are still returned.
std::vector<unsigned char> Save(IDocument& doc) {
    MemStreamWrite w;
    EXPECT_TRUE(doc.Save(u"p.gvr", &w));
    return BytesOf(w);
}

// Writes version 1, position, command, then five strings with only the first set. The node's link
// count and links are not included, so callers append them.
Bytes NodeRecord(int32_t x, int32_t y, int32_t cmd, std::u16string_view tag = u"") {
    return Bytes().i32(1).i32(x).i32(y).i32(cmd).str(tag).str(u"").str(u"").str(u"").str(u"");
}

// The link's target index is not part of this record; callers write it just before the record.
Bytes LinkRecord(const LinkProperty& p) {
    return Bytes()
        .i32(1)
        .i32(p.x)
        .i32(p.y)
        .i32(p.style)
        .i32(p.width)
        .i32(p.align)
        .i32(p.condition)
        .str(p.regex)
        .i32(p.textAction)
        .str(p.parserName);
}

// A new project's file up to the root group's child count: magic, version, the default
// settings, then the root group's version and empty name.
Bytes ProjectStart() {
    return Bytes().raw("gorva").i32(1).str(u"root").str(u"").str(u"").str(u"").str(u"").i32(1).str(
        u"");
}

TEST(ProjectFile, NewProjectIsExactlyHeaderAndEmptyRoot) {
    Document doc;
    const Bytes expect = ProjectStart().i32(0);  // root group: version, name, children
    EXPECT_EQ(Save(doc), expect.get());
    // Saving clears the modified flag and takes on the saved path.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetPath(), u"p.gvr");
}

TEST(ProjectFile, GroupsParsersNodesAndLinksAreLaidOutAsTheRecordsSay) {
    Document doc;
    FolderItemRef group = NewFolder(doc.GetRoot(), u"G");
    ParserDocRef p = NewParser(group, u"P");
    // Marking P as the start parser is what the byte 1 after its name holds.
    p->SetStart(true, nullptr);
    ParserNodeRef tag = AddNode(p, kCmdPushTag, 5, 6);
    NodeProperty np = tag->GetProperty();
    np.tagName = u"a";
    tag->SetProperty(np, nullptr);
    const LinkProperty re = Regex(u"x+", kTextAdvanceAppend);
    Connect(NodeOf(p, 0), tag, re);
    Connect(tag, NodeOf(p, 1));

    // Nodes are written in creation order: Start (index 0), End (1), then the tag node (2). Each
    // node record is followed by its link count and, for each link, its target index and link
    // record. Start links to index 2 with the regex link, and the tag node links to index 1 with
    // default properties.
    const Bytes parser = Bytes()
                             .i32(1)
                             .str(u"P")
                             .byte(1)
                             .i32(3)
                             .append(NodeRecord(20, 100, kCmdStart))
                             .i32(1)
                             .i32(2)
                             .append(LinkRecord(re))
                             .append(NodeRecord(300, 100, kCmdEnd))
                             .i32(0)
                             .append(NodeRecord(5, 6, kCmdPushTag, u"a"))
                             .i32(1)
                             .i32(1)
                             .append(LinkRecord(LinkProperty{}));
    // Each child starts with a kind word. Kind 0 is a group, followed by version, name and child
    // count; kind 1 is a parser, followed by its record.
    const Bytes expect = ProjectStart()
                             .i32(1)  // root: one child
                             .i32(0)
                             .i32(1)
                             .str(u"G")
                             .i32(1)  // kind 0: group G, one child
                             .i32(1)
                             .append(parser);  // kind 1: parser P
    EXPECT_EQ(Save(doc), expect.get());
}

TEST(ProjectFile, RichProjectRoundTripsToTheSameBytes) {
    Document doc;
    FillRichProject(doc);
    const auto first = Save(doc);

    Document again;
    MemStreamRead r(first.data(), static_cast<int64_t>(first.size()));
    ASSERT_TRUE(again.Load(u"q.gvr", &r));
    // The load must consume the whole buffer, with no bytes left unread.
    EXPECT_EQ(r.Tell(), static_cast<int64_t>(first.size()));
    EXPECT_EQ(Save(again), first);
    EXPECT_EQ(again.GetSettings(), doc.GetSettings());
    ASSERT_TRUE(again.GetStartParser());
    EXPECT_EQ(again.GetStartParser()->GetName(), u"Main");
}

TEST(ProjectFile, DamagedFilesAreRefusedAndLeaveTheProjectUnchanged) {
    Document source;
    FillRichProject(source);
    const auto good = Save(source);

    Document doc;
    NewFolder(doc.GetRoot(), u"keep me");
    const auto before = Save(doc);
    // The document is modified and has undo history, so the test can check that every refused load
    // keeps both.
    doc.BeginUndo();  // modified, with a history
    auto tryLoad = [&](std::vector<unsigned char> bytes) {
        MemStreamRead r(bytes.data(), static_cast<int64_t>(bytes.size()));
        return doc.Load(u"bad.gvr", &r);
    };

    std::vector<unsigned char> magic = good;
    magic[0] = 'G';
    EXPECT_FALSE(tryLoad(magic));
    std::vector<unsigned char> version = good;
    // Byte 5 is the first byte of the version word, which follows the five magic bytes.
    version[5] = 2;
    EXPECT_FALSE(tryLoad(version));
    // Every strict prefix, from empty to one byte short, must be refused. ASSERT stops at the
    // first cut that loads, and the streamed value names that cut.
    for (size_t cut = 0; cut < good.size(); ++cut)
        ASSERT_FALSE(tryLoad(std::vector<unsigned char>(good.begin(), good.begin() + cut))) << cut;

    // The first child of the root is the group "字句": its kind word follows the root record's
    // version, empty name and child count.
    const size_t header = 5 + 4 + (4 + 14) + (4 + 12) + (4 + 14) + (4 + 42) + (4 + 22);
    // After the header come the root's version (4), its empty name (a 4-byte length with no bytes)
    // and its child count (4).
    const size_t kindAt = header + 4 + 4 + 4;
    ASSERT_EQ(good[kindAt], 0);
    std::vector<unsigned char> kind = good;
    // Kind 2 is neither a group (0) nor a parser (1).
    kind[kindAt] = 2;
    EXPECT_FALSE(tryLoad(kind));

    // After all the refused loads, the flag, history, path and content are as they were before.
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.CanUndo());
    EXPECT_EQ(doc.GetPath(), u"p.gvr");
    EXPECT_EQ(Save(doc), before);
}

TEST(NodeRecord, LinksLeavingTheSavedSetAreDropped) {
    ParserDocRef doc = ParserDocRef::create<ParserDoc>();
    ParserNodeRef a = AddNode(doc, kCmdNone), b = AddNode(doc, kCmdNone);
    Connect(a, b);
    Connect(a, NodeOf(doc, 1));
    // Output 0 is the link to b, since it was connected first.
    ParserItemRef linkToB = korvel::GraphNodeRef(a)->GetOutput(0);
    ParserItemRef selection[] = {a, b, linkToB};
    MemStreamWrite w;
    ParserNodeRef onlyA[] = {a};
    // 3 and 1 are the lengths of the two arrays. Both of a's links, to b and to End, point outside
    // the saved nodes, so the record ends with link count 0.
    ASSERT_TRUE(a->Save(&w, 3, selection, 1, onlyA));  // b is not among the saved nodes
    EXPECT_EQ(BytesOf(w), NodeRecord(0, 0, kCmdNone).i32(0).get());
}

TEST(NodeRecord, LoadRefusesBadVersionsAndTargetsAndCutsStringsAtNul) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    const LinkProperty plain;
    // The string has a length of 3 followed by six bytes: three 16-bit units 'a', NUL, 'b'.
    Bytes nulString = Bytes().i32(1).i32(0).i32(0).i32(kCmdPushTag).i32(3);
    nulString.byte('a').byte(0).byte(0).byte(0).byte('b').byte(0);
    // The four remaining strings are empty, and the node has no links.
    nulString.str(u"").str(u"").str(u"").str(u"").i32(0);
    // A fresh ParserDoc has two nodes, so valid targets are 0 and 1. A target of 2 or -1 is
    // refused, and a version word of 2 on either the node or the link is refused.
    const Case cases[] = {
        {"valid", NodeRecord(1, 2, kCmdNone).i32(1).i32(1).append(LinkRecord(plain)), true},
        {"node version 2", Bytes().i32(2).append(NodeRecord(1, 2, kCmdNone)), false},
        {"link version 2",
         NodeRecord(1, 2, kCmdNone).i32(1).i32(1).append(Bytes().i32(2)).append(LinkRecord(plain)),
         false},
        {"target = node count", NodeRecord(1, 2, kCmdNone).i32(1).i32(2).append(LinkRecord(plain)),
         false},
        {"negative target", NodeRecord(1, 2, kCmdNone).i32(1).i32(-1).append(LinkRecord(plain)),
         false},
        {"string with NUL", nulString, true},
    };
    for (const Case& c : cases) {
        // Each case loads into a fresh graph, so no case sees nodes or links left by another.
        ParserDocRef doc = ParserDocRef::create<ParserDoc>();  // two nodes: Start, End
        ParserNodeRef n = NodeOf(doc, 0);
        MemStreamRead r(c.bytes.get().data(), static_cast<int64_t>(c.bytes.get().size()));
        korvel::GraphRef g = doc;
        EXPECT_EQ(n->Load(&r, g.get()), c.ok) << c.what;
    }
    ParserDocRef doc = ParserDocRef::create<ParserDoc>();
    ParserNodeRef n = NodeOf(doc, 0);
    MemStreamRead r(nulString.get().data(), static_cast<int64_t>(nulString.get().size()));
    korvel::GraphRef g = doc;
    ASSERT_TRUE(n->Load(&r, g.get()));
    // Only the units before the NUL are kept, so "a" remains.
    EXPECT_EQ(n->GetProperty().tagName, u"a");
    EXPECT_EQ(n->GetProperty().attrName, u"");
}

}  // namespace
}  // namespace gorva_test
