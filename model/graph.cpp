/*
 * Keeps a graph of nodes joined by directed links, where each edit can be recorded on an undo list
 * as a forward and an inverse command. The graph holds a list of node references. Each node holds
 * ordered lists of the links leaving it (outputs) and entering it (inputs). Each link keeps its
 * two ends, read through lock(), and a reference to its graph, which must match a node's graph
 * before that node can be attached. Links come from Graph::NewLink or GraphNode::NewLink and are
 * attached by SetInput/SetOutput, which share MoveEnd to update the link's end field and both
 * nodes' lists together. Recorded commands pass a null undo list, so replaying them never records
 * again.
 */
#include "model/graph.h"

namespace korvel {

namespace {

// Position of the entry denoting the same object as target, or -1.
template <class H>
int IndexOfSame(const Array<H*>& list, const object& target) {
    for (int i = 0; i < list.count(); ++i)
        if (list[i]->same(target)) return i;
    return -1;
}

}  // namespace

// Undo commands are small callables (MakeUndoCmd) that hold strong references to what they
// name and make one change each, without recording.

// ---- Graph

Graph::Graph() { nodes_.set_growth(1, 20); }

// The interface id and the class id both answer with this object; any other id is left to
// object_base.
void* Graph::query_interface(const iid& id) noexcept {
    if (id == IGraph_IID::get()) return static_cast<IGraph*>(this);
    if (id == Graph_IID::get()) return this;
    return object_base::query_interface(id);
}

// An empty ref is returned when CreateNode gives nothing that converts to GraphNodeObj. The node's
// graph is set before AddNode, so later link checks find it in this graph; the recorded undo pair
// covers only the list insertion.
GraphNodeRef Graph::NewNode(IUndoList* undo) {
    GraphNodeRef node = CreateNode();
    GraphNodeObj impl = node;
    if (!impl) return {};
    impl->SetGraph(Self<GraphObj>(this));
    AddNode(node, undo);
    return node;
}

// The forward command inserts with -1, so redo always appends at the end; the inverse removes the
// node by identity.
void Graph::AddNode(const GraphNodeRef& node, IUndoList* undo) {
    if (undo) {
        GraphObj self = Self<GraphObj>(this);
        RecordUndo(undo, MakeUndoCmd([self, node] { self->InsertNode(node, -1); }),
                   MakeUndoCmd([self, node] { self->RemoveNode(node, nullptr); }));
    }
    InsertNode(node, -1);
}

// A node not in the list is ignored and nothing is recorded. The inverse reinserts at the captured
// index, so undo restores the original position: removing the second of three nodes records at =
// 1.
void Graph::RemoveNode(const GraphNodeRef& node, IUndoList* undo) {
    const int at = IndexOfSame(nodes_, node);
    if (at < 0) return;
    if (undo) {
        GraphObj self = Self<GraphObj>(this);
        RecordUndo(undo, MakeUndoCmd([self, node] { self->RemoveNode(node, nullptr); }),
                   MakeUndoCmd([self, node, at] { self->InsertNode(node, at); }));
    }
    nodes_.remove(at);
}

// Any out-of-range index, -1 included, appends: with 3 nodes, index 7 becomes 3.
void Graph::InsertNode(const GraphNodeRef& node, int index) {
    if (index < 0 || index > nodes_.count()) index = nodes_.count();
    nodes_.insert(index, new GraphNodeRef(node));
}

// The link only gets its graph here and is neither connected nor recorded; SetInput and SetOutput
// later compare this graph with each node's.
GraphLinkRef Graph::NewLink() {
    GraphLinkRef link = CreateLink();
    if (GraphLinkObj impl = link) impl->SetGraph(Self<GraphObj>(this));
    return link;
}

int Graph::IndexOfNodeObject(const object& node) const { return IndexOfSame(nodes_, node); }

// ---- GraphNode

GraphNode::GraphNode() {
    inputs_.set_growth(1, 20);
    outputs_.set_growth(1, 20);
}

void* GraphNode::query_interface(const iid& id) noexcept {
    if (id == IGraphNode_IID::get()) return static_cast<IGraphNode*>(this);
    if (id == GraphNode_IID::get()) return this;
    return object_base::query_interface(id);
}

// Returns an empty ref when target is not a GraphNode, belongs to another graph, or this node's
// graph has expired. The link's input end is this node, stored in its outputs at outputIndex; the
// output end is target, stored in target's inputs at inputIndex. Only the two end moves are
// recorded, not the creation.
GraphLinkRef GraphNode::NewLink(int outputIndex, GraphNodeRef& target, int inputIndex,
                                IUndoList* undo) {
    GraphNodeObj to = target;
    if (!to || to->GraphReference().get_object() != graph_.get_object()) return {};
    GraphObj graph = graph_.lock();
    if (!graph) return {};
    GraphLinkRef link = graph->NewLink();
    if (!link) return {};
    GraphNodeRef self = Self<GraphNodeRef>(this);
    link->SetInput(self, outputIndex, undo);
    link->SetOutput(target, inputIndex, undo);
    return link;
}

// Links are disconnected first, so each one leaves both nodes' lists before the graph's removal is
// recorded. Reading entry 0 each time works because Disconnect removes it; the entry is copied
// into a temporary ref before that happens.
void GraphNode::Remove(IUndoList* undo) {
    // Keep ourselves alive: the graph's list may hold the last strong reference.
    GraphNodeRef self = Self<GraphNodeRef>(this);
    while (inputs_.count() > 0) GraphLinkRef(*inputs_[0])->Disconnect(undo);
    while (outputs_.count() > 0) GraphLinkRef(*outputs_[0])->Disconnect(undo);
    if (GraphObj graph = graph_.lock()) graph->RemoveNode(self, undo);
}

// index is passed to insert unchanged, with none of the clamping in Graph::InsertNode. A null link
// is ignored without recording.
void GraphNode::AddInput(const GraphLinkRef& link, int index, IUndoList* undo) {
    if (!link) return;
    if (undo) {
        GraphNodeObj self = Self<GraphNodeObj>(this);
        RecordUndo(undo, MakeUndoCmd([self, link, index] { self->AddInput(link, index, nullptr); }),
                   MakeUndoCmd([self, link] { self->RemoveInput(link, nullptr); }));
    }
    inputs_.insert(index, new GraphLinkRef(link));
}

void GraphNode::AddOutput(const GraphLinkRef& link, int index, IUndoList* undo) {
    if (!link) return;
    if (undo) {
        GraphNodeObj self = Self<GraphNodeObj>(this);
        RecordUndo(undo,
                   MakeUndoCmd([self, link, index] { self->AddOutput(link, index, nullptr); }),
                   MakeUndoCmd([self, link] { self->RemoveOutput(link, nullptr); }));
    }
    outputs_.insert(index, new GraphLinkRef(link));
}

// The inverse re-adds the link at its old position, so undoing restores the order of the inputs.
void GraphNode::RemoveInput(const GraphLinkRef& link, IUndoList* undo) {
    const int at = IndexOfSame(inputs_, link);
    if (at < 0) return;
    if (undo) {
        GraphNodeObj self = Self<GraphNodeObj>(this);
        RecordUndo(undo, MakeUndoCmd([self, link] { self->RemoveInput(link, nullptr); }),
                   MakeUndoCmd([self, link, at] { self->AddInput(link, at, nullptr); }));
    }
    inputs_.remove(at);
}

void GraphNode::RemoveOutput(const GraphLinkRef& link, IUndoList* undo) {
    const int at = IndexOfSame(outputs_, link);
    if (at < 0) return;
    if (undo) {
        GraphNodeObj self = Self<GraphNodeObj>(this);
        RecordUndo(undo, MakeUndoCmd([self, link] { self->RemoveOutput(link, nullptr); }),
                   MakeUndoCmd([self, link, at] { self->AddOutput(link, at, nullptr); }));
    }
    outputs_.remove(at);
}

int GraphNode::IndexOfInput(const object& link) const { return IndexOfSame(inputs_, link); }
int GraphNode::IndexOfOutput(const object& link) const { return IndexOfSame(outputs_, link); }

// ---- GraphLink

void* GraphLink::query_interface(const iid& id) noexcept {
    if (id == IGraphLink_IID::get()) return static_cast<IGraphLink*>(this);
    if (id == GraphLink_IID::get()) return this;
    return object_base::query_interface(id);
}

namespace {

// Shared by both ends. `mine` is the link's reference at the end being moved; AddTo/RemoveFrom
// edit the matching list of a node (outputs for the input end, inputs for the output end).
// `inner` sets the link's own end field without recording; the undo commands call it too.
template <class IndexOf, class RemoveFrom, class AddTo>
bool MoveEnd(GraphLink* link, const reference& linkGraph, GraphNodeRef old, GraphNodeRef& node,
             int index, IUndoList* undo, IndexOf indexOf, RemoveFrom removeFrom, AddTo addTo,
             void (GraphLink::*inner)(const GraphNodeRef&)) {
    GraphNodeObj to = node;
    // A null node means detach only. A non-null node must be a GraphNode of the link's graph;
    // otherwise false is returned before anything is recorded or changed.
    if (node && (!to || to->GraphReference().get_object() != linkGraph.get_object())) return false;
    GraphLinkObj self = Self<GraphLinkObj>(link);
    // This pair covers only the link's end field; the list edits record their own pairs through
    // removeFrom and addTo, which capture undo.
    if (undo)
        RecordUndo(undo, MakeUndoCmd([self, node, inner] { (self.get()->*inner)(node); }),
                   MakeUndoCmd([self, old, inner] { (self.get()->*inner)(old); }));
    GraphLinkRef asLink = self;
    // Example: a link at output 1 moved to index 3 of the same node is inserted at 2 once its old
    // entry is gone.
    if (GraphNodeObj from = old) {
        // Moving within the same node: the removal shifts the later entries down.
        if (old.same(node) && indexOf(from, asLink) < index) --index;
        removeFrom(from, asLink);
    }
    // The end field is set last, after the old node's list and the new node's list are both
    // updated.
    if (to) addTo(to, asLink, index);
    (link->*inner)(node);
    return true;
}

}  // namespace

// The input end is the node the link leaves from, so the edits go to that node's outputs list;
// SetOutput is the mirror, using inputs.
bool GraphLink::SetInput(GraphNodeRef& node, int index, IUndoList* undo) {
    return MoveEnd(
        this, graph_, input_.lock(), node, index, undo,
        [](GraphNodeObj& n, const GraphLinkRef& l) { return n->IndexOfOutput(l); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l) { n->RemoveOutput(l, undo); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l, int i) { n->AddOutput(l, i, undo); },
        &GraphLink::SetInputInner);
}

bool GraphLink::SetOutput(GraphNodeRef& node, int index, IUndoList* undo) {
    return MoveEnd(
        this, graph_, output_.lock(), node, index, undo,
        [](GraphNodeObj& n, const GraphLinkRef& l) { return n->IndexOfInput(l); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l) { n->RemoveInput(l, undo); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l, int i) { n->AddInput(l, i, undo); },
        &GraphLink::SetOutputInner);
}

void GraphLink::Disconnect(IUndoList* undo) {
    GraphLinkObj self = Self<GraphLinkObj>(this);  // the lists may hold the last reference
    GraphLinkRef asLink = self;
    GraphNodeRef oldIn = input_.lock();
    GraphNodeRef oldOut = output_.lock();
    // Each node removes the link from its list, recording its own pair when undo is given, before
    // the link's end fields are recorded and cleared.
    if (GraphNodeObj in = oldIn) in->RemoveOutput(asLink, undo);
    if (GraphNodeObj out = oldOut) out->RemoveInput(asLink, undo);
    if (undo) {
        // Both forward commands first, then both inverses: undo replays the inverses in
        // reverse, restoring the output end before the input end.
        UndoCmdHolder f1 = MakeUndoCmd([self] { self->SetInputInner(GraphNodeRef()); });
        UndoCmdHolder f2 = MakeUndoCmd([self] { self->SetOutputInner(GraphNodeRef()); });
        UndoCmdHolder i1 = MakeUndoCmd([self, oldIn] { self->SetInputInner(oldIn); });
        UndoCmdHolder i2 = MakeUndoCmd([self, oldOut] { self->SetOutputInner(oldOut); });
        undo->AddForward(f1);
        undo->AddForward(f2);
        undo->AddInverse(i1);
        undo->AddInverse(i2);
    }
    // The fields are cleared directly; the forward commands recorded above do the same through
    // SetInputInner/SetOutputInner on redo.
    input_.reset();
    output_.reset();
}

}  // namespace korvel
