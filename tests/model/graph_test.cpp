/*
 * Exercises the editing of a directed graph of nodes and links: adding links, refusing ends that
 * are empty or in another graph, removing a node, moving a link's ends, and undo and redo of each
 * through one UndoBase history. The GraphEdit fixture appends links at the tail of both end lists,
 * numbers them by creation, and renders the whole graph as one string, so an edit and its undo
 * compare as text.
 */
#include "model/graph.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace korvel {
namespace {

// Makes nodes and links of the base types, with nothing added, so only Graph's own behaviour is
// under test.
class PlainGraph : public Graph {
public:
    GraphNodeRef CreateNode() override { return GraphNodeRef::create<GraphNode>(); }
    GraphLinkRef CreateLink() override { return GraphLinkRef::create<GraphLink>(); }
};

// Names links by creation order so that structure can be compared as text.
class GraphEdit : public ::testing::Test {
protected:
    GraphRef g = GraphRef::create<PlainGraph>();
    UndoBase history;
    // Creation number of each link made through Link, keyed by object identity: the first is 0,
    // the second 1, since the map's size is read before the insertion.
    std::map<const iobject*, int> linkIds;

    GraphNodeRef Node(int i) { return g->GetNode(i); }
    GraphLinkRef Link(int from, int to, IUndoList* undo = nullptr) {
        GraphNodeRef src = Node(from), dst = Node(to);
        // Passing the current counts as positions appends the link at the end of the source's
        // outputs and of the target's inputs, which is what makes Dump's order follow creation
        // order.
        GraphLinkRef l = src->NewLink(src->GetOutputCount(), dst, dst->GetInputCount(), undo);
        linkIds.emplace(l.get_object(), static_cast<int>(linkIds.size()));
        return l;
    }
    int NodeIndex(const GraphNodeRef& n) {
        for (int i = 0; i < g->GetNodeCount(); ++i)
            if (g->GetNode(i).same(n)) return i;
        return -1;
    }
    // "node: out[link>target …] in[link<source …]" for every node, in node order. Also checks
    // the invariant that each listed link points back at the node that lists it.
    std::string Dump() {
        std::string s;
        for (int i = 0; i < g->GetNodeCount(); ++i) {
            GraphNodeRef n = Node(i);
            s += std::to_string(i) + ":out[";
            for (int k = 0; k < n->GetOutputCount(); ++k) {
                GraphLinkRef l = n->GetOutput(k);
                // A link's input end is the node it leaves and its output end the node it enters,
                // so every output of n must name n as its input.
                EXPECT_TRUE(l->GetInput().same(n));
                s += "L" + std::to_string(linkIds[l.get_object()]) + ">" +
                     std::to_string(NodeIndex(l->GetOutput())) + " ";
            }
            s += "] in[";
            for (int k = 0; k < n->GetInputCount(); ++k) {
                GraphLinkRef l = n->GetInput(k);
                EXPECT_TRUE(l->GetOutput().same(n));
                s += "L" + std::to_string(linkIds[l.get_object()]) + "<" +
                     std::to_string(NodeIndex(l->GetInput())) + " ";
            }
            s += "] ";
        }
        return s;
    }
};

TEST_F(GraphEdit, LinksAppearInBothEndListsInCreationOrder) {
    for (int i = 0; i < 3; ++i) g->NewNode(nullptr);
    Link(0, 1);
    Link(0, 2);
    Link(1, 2);
    // Each list keeps creation order: node 2's inputs are L1 from node 0, then L2 from node 1.
    EXPECT_EQ(Dump(), "0:out[L0>1 L1>2 ] in[] 1:out[L2>2 ] in[L0<0 ] 2:out[] in[L1<0 L2<1 ] ");
}

TEST_F(GraphEdit, LinkToAnotherGraphIsRefusedAndRecordsNothing) {
    g->NewNode(nullptr);
    GraphRef other = GraphRef::create<PlainGraph>();
    GraphNodeRef foreign = other->NewNode(nullptr);
    UndoListBase* list = history.NewList();
    GraphNodeRef mine = Node(0);
    EXPECT_FALSE(mine->NewLink(0, foreign, 0, list));
    GraphNodeRef empty;
    EXPECT_FALSE(mine->NewLink(0, empty, 0, list));
    // A refused link leaves no entry in the undo list and no link on the node.
    EXPECT_EQ(list->forward().count(), 0);
    EXPECT_EQ(mine->GetOutputCount(), 0);
}

TEST_F(GraphEdit, UndoingANodeRemovalReattachesEveryLinkAtItsOldPlace) {
    for (int i = 0; i < 4; ++i) g->NewNode(nullptr);
    Link(0, 2);
    Link(1, 0);
    Link(3, 2);  // node 2 has inputs from 0 and 3 …
    Link(2, 1);  // … and one output
    Link(1, 2);
    const std::string before = Dump();
    GraphNodeRef victim = Node(2);
    victim->Remove(history.NewList());
    EXPECT_EQ(g->GetNodeCount(), 3);
    // Node 0's only output went to node 2 and is gone; node 1 keeps L1 to node 0 and loses L4.
    EXPECT_EQ(Node(0)->GetOutputCount(), 0);
    EXPECT_EQ(Node(1)->GetOutputCount(), 1);

    ASSERT_TRUE(history.Undo());
    // The node is back at its old place, its links where they were in both end lists.
    EXPECT_TRUE(Node(2).same(victim));
    EXPECT_EQ(Dump(), before);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(g->GetNodeCount(), 3);
    // Redo removes the node again and detaches its links from it as well.
    EXPECT_EQ(victim->GetInputCount(), 0);
}

TEST_F(GraphEdit, MovingAnEndWithinTheSameNodeReordersItsList) {
    for (int i = 0; i < 6; ++i) g->NewNode(nullptr);
    for (int t = 1; t <= 5; ++t) Link(0, t);  // outputs L0..L4
    GraphNodeRef n0 = Node(0);
    GraphLinkRef l1 = n0->GetOutput(1);
    // At position 1, asked for position 3: the removal shifts, so it lands at 2.
    ASSERT_TRUE(l1->SetInput(n0, 3, history.NewList()));
    // The first 33 characters cover node 0's part: six for "0:out[", five per link, two for "] ".
    EXPECT_EQ(Dump().substr(0, 33), "0:out[L0>1 L2>3 L1>2 L3>4 L4>5 ] ");
    history.Undo();
    EXPECT_EQ(Dump().substr(0, 33), "0:out[L0>1 L1>2 L2>3 L3>4 L4>5 ] ");
    // Moving towards the front needs no correction.
    GraphLinkRef l3 = n0->GetOutput(3);
    // From position 3 to 0 the links before it shift back by one, so L3 lands exactly at 0.
    l3->SetInput(n0, 0, nullptr);
    EXPECT_EQ(Dump().substr(0, 33), "0:out[L3>4 L0>1 L1>2 L2>3 L4>5 ] ");
}

TEST_F(GraphEdit, ReattachingTheOutputEndMovesTheLinkBetweenInputLists) {
    for (int i = 0; i < 3; ++i) g->NewNode(nullptr);
    GraphLinkRef l = Link(0, 1);
    GraphNodeRef n2 = Node(2);
    ASSERT_TRUE(l->SetOutput(n2, 0, history.NewList()));
    EXPECT_EQ(Dump(), "0:out[L0>2 ] in[] 1:out[] in[] 2:out[] in[L0<0 ] ");
    history.Undo();
    EXPECT_EQ(Dump(), "0:out[L0>1 ] in[] 1:out[] in[L0<0 ] 2:out[] in[] ");

    GraphRef other = GraphRef::create<PlainGraph>();
    GraphNodeRef foreign = other->NewNode(nullptr);
    EXPECT_FALSE(l->SetOutput(foreign, 0, nullptr));
    EXPECT_TRUE(l->GetOutput().same(Node(1)));
}

TEST_F(GraphEdit, DisconnectWhenTheInputNodeIsGoneOnlyDetachesTheOutput) {
    g->NewNode(nullptr);
    GraphLinkRef l;
    {
        // A node outside the graph's list, kept alive only here.
        GraphNodeRef loose = g->NewNode(nullptr);
        GraphNodeRef target = Node(0);
        l = loose->NewLink(0, target, 0, nullptr);
        GraphObj(g)->RemoveNode(loose, nullptr);  // leaves its links alone
    }
    // The link does not keep its input node alive: once loose went out of scope, only the target's
    // input list still holds the link.
    EXPECT_FALSE(l->GetInput());
    EXPECT_EQ(Node(0)->GetInputCount(), 1);
    l->Disconnect(nullptr);
    EXPECT_EQ(Node(0)->GetInputCount(), 0);
    EXPECT_FALSE(l->GetOutput());
}

TEST_F(GraphEdit, SelfLoopIsListedOnceEachWayAndRemovedOnce) {
    g->NewNode(nullptr);
    g->NewNode(nullptr);
    Link(0, 0);
    Link(0, 1);
    EXPECT_EQ(Node(0)->GetOutputCount(), 2);
    // The self-loop counts once among node 0's outputs and once among its inputs.
    EXPECT_EQ(Node(0)->GetInputCount(), 1);
    const std::string before = Dump();
    Node(0)->Remove(history.NewList());
    EXPECT_EQ(g->GetNodeCount(), 1);
    EXPECT_EQ(Node(0)->GetInputCount(), 0);
    history.Undo();
    EXPECT_EQ(g->GetNodeCount(), 2);
    EXPECT_EQ(Dump(), before);
}

TEST_F(GraphEdit, GraphReleasesEverythingWithoutACycle) {
    reference weakNode, weakLink;
    {
        GraphRef local = GraphRef::create<PlainGraph>();
        GraphNodeRef a = local->NewNode(nullptr);
        GraphNodeRef b = local->NewNode(nullptr);
        GraphLinkRef l = a->NewLink(0, b, 0, nullptr);
        weakNode = a;
        weakLink = l;
    }
    // Both expire once the graph and the local references go, so nodes and links do not keep one
    // another alive.
    EXPECT_TRUE(weakNode.expired());
    EXPECT_TRUE(weakLink.expired());
}

}  // namespace
}  // namespace korvel
