/*
 * Tests ParserDoc as a graph of parser nodes and links. A new document starts with a Start node at
 * index 0 and an End node at index 1. FindItem resolves nodes and links by identity. A saved
 * selection loads into another document as exactly those items, and Load refuses a node count the
 * stream cannot back. Paste maps the source's Start and End onto the target's own, reports each
 * added item to an IPasteItems sink and records the whole paste as one undo step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/mem_stream.h"
#include "bytes.h"
#include "project_fixture.h"

namespace gorva_test {
namespace {

using korvel::MemStreamRead;
using korvel::MemStreamWrite;

// Sink for Paste that keeps every reported item in the order it arrives, so a test can count what
// a paste added.
struct Collected : IPasteItems {
    std::vector<ParserItemRef> items;
    void Add(ParserItemRef& item) override { items.push_back(item); }
};

// Counts a document's links by going through its graph view and summing the output count of every
// node.
int LinkCount(ParserDocRef& doc) {
    int n = 0;
    korvel::GraphRef g = doc;
    for (int i = 0; i < g->GetNodeCount(); ++i) n += g->GetNode(i)->GetOutputCount();
    return n;
}

TEST(ParserDocument, NewDocumentHasStartAndEndNodes) {
    ParserDocRef doc = ParserDocRef::create<ParserDoc>();
    // FindNodeByCommand answers a node index, or -1 when no node carries that command.
    EXPECT_EQ(doc->FindNodeByCommand(kCmdStart), 0);
    EXPECT_EQ(doc->FindNodeByCommand(kCmdEnd), 1);
    EXPECT_EQ(doc->FindNodeByCommand(kCmdPushTag), -1);
    // Start and End come with fixed positions: Start at x 20, End at (300, 100).
    EXPECT_EQ(NodeOf(doc, 0)->GetProperty().x, 20);
    EXPECT_EQ(NodeOf(doc, 1)->GetProperty().x, 300);
    EXPECT_EQ(NodeOf(doc, 1)->GetProperty().y, 100);
    // A new document is not marked as the start parser.
    EXPECT_FALSE(doc->IsStart());
}

TEST(ParserDocument, FindItemNamesNodesAndLinksByIdentity) {
    ParserDocRef doc = ParserDocRef::create<ParserDoc>();
    ParserLinkRef l = Connect(NodeOf(doc, 0), NodeOf(doc, 1));
    ParserItemRef linkItem = l, nodeItem = NodeOf(doc, 1);
    EXPECT_TRUE(doc->FindItem(linkItem->Identity()).same(l));
    EXPECT_TRUE(doc->FindItem(nodeItem->Identity()).same(nodeItem));
    // An identity that no item has gives an empty reference, which tests false.
    EXPECT_FALSE(doc->FindItem(12345));
    EXPECT_EQ(linkItem->itemKind, IParserItem::kLink);
    EXPECT_EQ(nodeItem->itemKind, IParserItem::kNode);
}

TEST(ParserDocument, SelectionRecordLoadsIntoAFreshDocumentAsExactlyThatSelection) {
    ParserDocRef doc = ParserDocRef::create<ParserDoc>();
    ParserNodeRef a = AddNode(doc, kCmdPushTag, 1, 2), b = AddNode(doc, kCmdPopTag, 3, 4);
    ParserLinkRef ab = Connect(a, b, Regex(u"a"));
    Connect(NodeOf(doc, 0), a);
    Connect(b, NodeOf(doc, 1));
    ParserItemRef selection[] = {a, b, ab};
    MemStreamWrite w;
    // Only the three listed items are written, so the links Start->a and b->End stay out because
    // Start and End are not in the selection.
    ASSERT_TRUE(doc->Save(&w, 3, selection));

    ParserDocRef fresh = ParserDocRef::create<ParserDoc>();
    MemStreamRead r(w.data(), w.size());
    // Loading replaces the fresh document's contents, so a and b become nodes 0 and 1 with no
    // Start or End beside them.
    ASSERT_TRUE(fresh->Load(&r));
    korvel::GraphRef g = fresh;
    ASSERT_EQ(g->GetNodeCount(), 2);  // its own Start and End are gone
    EXPECT_EQ(NodeOf(fresh, 0)->GetProperty(), a->GetProperty());
    EXPECT_EQ(LinkCount(fresh), 1);
    // The single link that remains is ab, now output 0 of node 0, ending at node 1 with its regex
    // kept.
    EXPECT_EQ(ParserLinkRef(g->GetNode(0)->GetOutput(0))->GetProperty(), ab->GetProperty());
    EXPECT_TRUE(g->GetNode(0)->GetOutput(0)->GetOutput().same(g->GetNode(1)));
}

TEST(ParserDocument, LoadRefusesANodeCountTheStreamCannotHold) {
    // A parser record that declares 2147483647 nodes with no bytes after the count, so Load must
    // fail instead of building nodes.
    const Bytes bytes = Bytes().i32(1).str(u"P").byte(0).i32(0x7FFFFFFF);
    ParserDocRef doc = ParserDocRef::create<ParserDoc>();
    MemStreamRead r(bytes.get().data(), static_cast<int64_t>(bytes.get().size()));
    EXPECT_FALSE(doc->Load(&r));
}

TEST(ParserDocument, PasteReusesStartAndEndAndAddsTheRest) {
    // Source: Start -> PushTag -> End.
    ParserDocRef source = ParserDocRef::create<ParserDoc>();
    ParserNodeRef push = AddNode(source, kCmdPushTag, 50, 60);
    Connect(NodeOf(source, 0), push, Regex(u"x"));
    Connect(push, NodeOf(source, 1));

    ParserDocRef target = ParserDocRef::create<ParserDoc>();
    target->SetName(u"T", nullptr);
    korvel::UndoBase history;
    Collected sink;
    // With false the target keeps its own name, Start and End. Every change goes to the one list
    // from NewList, so a single Undo reverses the whole paste.
    ASSERT_TRUE(target->Paste(source, false, &sink, history.NewList()));
    korvel::GraphRef g = target;
    EXPECT_EQ(g->GetNodeCount(), 3);
    EXPECT_EQ(LinkCount(target), 2);
    EXPECT_EQ(sink.items.size(), 3u);  // the new node and both links; never Start or End
    EXPECT_EQ(NodeOf(target, 0)->GetProperty().x, 20);  // own Start kept as it was
    // The source's Start->PushTag link (regex "x") now leaves the target's Start, because the
    // source Start was mapped onto it.
    EXPECT_EQ(ParserLinkRef(g->GetNode(0)->GetOutput(0))->GetProperty().regex, u"x");
    EXPECT_EQ(target->GetName(), u"T");

    history.Undo();  // one step removes everything the paste added
    EXPECT_EQ(g->GetNodeCount(), 2);
    EXPECT_EQ(LinkCount(target), 0);
    // Redo puts back both links the undo removed.
    history.Redo();
    EXPECT_EQ(LinkCount(target), 2);

    // Taking name and ends replaces the Start and End records too.
    source->SetName(u"S", nullptr);
    ParserDocRef copy = ParserDocRef::create<ParserDoc>();
    NodeProperty moved = NodeOf(source, 1)->GetProperty();
    moved.x = 999;
    NodeOf(source, 1)->SetProperty(moved, nullptr);
    // With true, the name and the Start and End records are taken from the source as well, so the
    // End moved to x 999 arrives at x 999. No sink and no undo list are given.
    ASSERT_TRUE(copy->Paste(source, true, nullptr, nullptr));
    EXPECT_EQ(copy->GetName(), u"S");
    EXPECT_EQ(NodeOf(copy, 1)->GetProperty().x, 999);
}

TEST(ParserDocument, PasteFailsWhenTheTargetHasNoEndNode) {
    ParserDocRef source = ParserDocRef::create<ParserDoc>();
    Connect(NodeOf(source, 0), NodeOf(source, 1));
    ParserDocRef target = ParserDocRef::create<ParserDoc>();
    // Removing node 1 takes away the End node, and Paste then returns false.
    korvel::GraphRef(target)->GetNode(1)->Remove(nullptr);  // the End node
    EXPECT_FALSE(target->Paste(source, false, nullptr, nullptr));
}

}  // namespace
}  // namespace gorva_test
