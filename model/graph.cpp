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

// A strong holder of an object from inside one of its own member functions.
template <class Ref>
Ref Self(object_base* self) {
    return Ref(object(static_cast<iobject*>(self)));
}

}  // namespace

// ---- undo commands: each holds strong references to what it names and does one thing

// Appends the node (index < 0) or puts it back at the index it was removed from.
class Graph::AddNode_cmd : public UndoCmd {
public:
    AddNode_cmd(GraphObj graph, GraphNodeRef node, int index)
        : graph_(std::move(graph)), node_(std::move(node)), index_(index) {}
    void Apply() override { graph_->InsertNode(node_, index_); }

private:
    GraphObj graph_;
    GraphNodeRef node_;
    int index_;
};

class Graph::RemoveNode_cmd : public UndoCmd {
public:
    RemoveNode_cmd(GraphObj graph, GraphNodeRef node)
        : graph_(std::move(graph)), node_(std::move(node)) {}
    void Apply() override { graph_->RemoveNode(node_, nullptr); }

private:
    GraphObj graph_;
    GraphNodeRef node_;
};

// Inserts into (add) or removes from (remove) one of a node's two link lists.
class GraphNode::AddInput_cmd : public UndoCmd {
public:
    AddInput_cmd(GraphNodeObj node, GraphLinkRef link, int index)
        : node_(std::move(node)), link_(std::move(link)), index_(index) {}
    void Apply() override { node_->AddInput(link_, index_, nullptr); }

private:
    GraphNodeObj node_;
    GraphLinkRef link_;
    int index_;
};

class GraphNode::AddOutput_cmd : public UndoCmd {
public:
    AddOutput_cmd(GraphNodeObj node, GraphLinkRef link, int index)
        : node_(std::move(node)), link_(std::move(link)), index_(index) {}
    void Apply() override { node_->AddOutput(link_, index_, nullptr); }

private:
    GraphNodeObj node_;
    GraphLinkRef link_;
    int index_;
};

class GraphNode::RemoveInput_cmd : public UndoCmd {
public:
    RemoveInput_cmd(GraphNodeObj node, GraphLinkRef link)
        : node_(std::move(node)), link_(std::move(link)) {}
    void Apply() override { node_->RemoveInput(link_, nullptr); }

private:
    GraphNodeObj node_;
    GraphLinkRef link_;
};

class GraphNode::RemoveOutput_cmd : public UndoCmd {
public:
    RemoveOutput_cmd(GraphNodeObj node, GraphLinkRef link)
        : node_(std::move(node)), link_(std::move(link)) {}
    void Apply() override { node_->RemoveOutput(link_, nullptr); }

private:
    GraphNodeObj node_;
    GraphLinkRef link_;
};

class GraphLink::SetInputInner_cmd : public UndoCmd {
public:
    SetInputInner_cmd(GraphLinkObj link, GraphNodeRef node)
        : link_(std::move(link)), node_(std::move(node)) {}
    void Apply() override { link_->SetInputInner(node_); }

private:
    GraphLinkObj link_;
    GraphNodeRef node_;
};

class GraphLink::SetOutputInner_cmd : public UndoCmd {
public:
    SetOutputInner_cmd(GraphLinkObj link, GraphNodeRef node)
        : link_(std::move(link)), node_(std::move(node)) {}
    void Apply() override { link_->SetOutputInner(node_); }

private:
    GraphLinkObj link_;
    GraphNodeRef node_;
};

// ---- Graph

Graph::Graph() { nodes_.set_growth(1, 20); }

void* Graph::query_interface(const iid& id) noexcept {
    if (id == IGraph_IID::get()) return static_cast<IGraph*>(this);
    if (id == Graph_IID::get()) return this;
    return object_base::query_interface(id);
}

GraphNodeRef Graph::NewNode(IUndoList* undo) {
    GraphNodeRef node = CreateNode();
    GraphNodeObj impl = node;
    if (!impl) return {};
    impl->SetGraph(Self<GraphObj>(this));
    AddNode(node, undo);
    return node;
}

void Graph::AddNode(const GraphNodeRef& node, IUndoList* undo) {
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<AddNode_cmd>(Self<GraphObj>(this), node, -1),
                   UndoCmdHolder::create<RemoveNode_cmd>(Self<GraphObj>(this), node));
    InsertNode(node, -1);
}

void Graph::RemoveNode(const GraphNodeRef& node, IUndoList* undo) {
    const int at = IndexOfSame(nodes_, node);
    if (at < 0) return;
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<RemoveNode_cmd>(Self<GraphObj>(this), node),
                   UndoCmdHolder::create<AddNode_cmd>(Self<GraphObj>(this), node, at));
    nodes_.remove(at);
}

void Graph::InsertNode(const GraphNodeRef& node, int index) {
    if (index < 0 || index > nodes_.count()) index = nodes_.count();
    nodes_.insert(index, new GraphNodeRef(node));
}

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

void GraphNode::Remove(IUndoList* undo) {
    // Keep ourselves alive: the graph's list may hold the last strong reference.
    GraphNodeRef self = Self<GraphNodeRef>(this);
    while (inputs_.count() > 0) GraphLinkRef(*inputs_[0])->Disconnect(undo);
    while (outputs_.count() > 0) GraphLinkRef(*outputs_[0])->Disconnect(undo);
    if (GraphObj graph = graph_.lock()) graph->RemoveNode(self, undo);
}

void GraphNode::AddInput(const GraphLinkRef& link, int index, IUndoList* undo) {
    if (!link) return;
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<AddInput_cmd>(Self<GraphNodeObj>(this), link, index),
                   UndoCmdHolder::create<RemoveInput_cmd>(Self<GraphNodeObj>(this), link));
    inputs_.insert(index, new GraphLinkRef(link));
}

void GraphNode::AddOutput(const GraphLinkRef& link, int index, IUndoList* undo) {
    if (!link) return;
    if (undo)
        RecordUndo(undo,
                   UndoCmdHolder::create<AddOutput_cmd>(Self<GraphNodeObj>(this), link, index),
                   UndoCmdHolder::create<RemoveOutput_cmd>(Self<GraphNodeObj>(this), link));
    outputs_.insert(index, new GraphLinkRef(link));
}

void GraphNode::RemoveInput(const GraphLinkRef& link, IUndoList* undo) {
    const int at = IndexOfSame(inputs_, link);
    if (at < 0) return;
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<RemoveInput_cmd>(Self<GraphNodeObj>(this), link),
                   UndoCmdHolder::create<AddInput_cmd>(Self<GraphNodeObj>(this), link, at));
    inputs_.remove(at);
}

void GraphNode::RemoveOutput(const GraphLinkRef& link, IUndoList* undo) {
    const int at = IndexOfSame(outputs_, link);
    if (at < 0) return;
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<RemoveOutput_cmd>(Self<GraphNodeObj>(this), link),
                   UndoCmdHolder::create<AddOutput_cmd>(Self<GraphNodeObj>(this), link, at));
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
template <class InnerCmd, class IndexOf, class RemoveFrom, class AddTo, class SetInner>
bool MoveEnd(GraphLink* link, const reference& linkGraph, GraphNodeRef old, GraphNodeRef& node,
             int index, IUndoList* undo, IndexOf indexOf, RemoveFrom removeFrom, AddTo addTo,
             SetInner setInner) {
    GraphNodeObj to = node;
    if (node && (!to || to->GraphReference().get_object() != linkGraph.get_object())) return false;
    GraphLinkObj self = Self<GraphLinkObj>(link);
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<InnerCmd>(self, node),
                   UndoCmdHolder::create<InnerCmd>(self, old));
    GraphLinkRef asLink = self;
    if (GraphNodeObj from = old) {
        // Moving within the same node: the removal shifts the later entries down.
        if (old.same(node) && indexOf(from, asLink) < index) --index;
        removeFrom(from, asLink);
    }
    if (to) addTo(to, asLink, index);
    setInner(node);
    return true;
}

}  // namespace

bool GraphLink::SetInput(GraphNodeRef& node, int index, IUndoList* undo) {
    return MoveEnd<SetInputInner_cmd>(
        this, graph_, input_.lock(), node, index, undo,
        [](GraphNodeObj& n, const GraphLinkRef& l) { return n->IndexOfOutput(l); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l) { n->RemoveOutput(l, undo); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l, int i) { n->AddOutput(l, i, undo); },
        [this](const GraphNodeRef& n) { SetInputInner(n); });
}

bool GraphLink::SetOutput(GraphNodeRef& node, int index, IUndoList* undo) {
    return MoveEnd<SetOutputInner_cmd>(
        this, graph_, output_.lock(), node, index, undo,
        [](GraphNodeObj& n, const GraphLinkRef& l) { return n->IndexOfInput(l); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l) { n->RemoveInput(l, undo); },
        [undo](GraphNodeObj& n, const GraphLinkRef& l, int i) { n->AddInput(l, i, undo); },
        [this](const GraphNodeRef& n) { SetOutputInner(n); });
}

void GraphLink::Disconnect(IUndoList* undo) {
    GraphLinkObj self = Self<GraphLinkObj>(this);  // the lists may hold the last reference
    GraphLinkRef asLink = self;
    GraphNodeRef oldIn = input_.lock();
    GraphNodeRef oldOut = output_.lock();
    if (GraphNodeObj in = oldIn) in->RemoveOutput(asLink, undo);
    if (GraphNodeObj out = oldOut) out->RemoveInput(asLink, undo);
    if (undo) {
        // Both forward commands first, then both inverses: undo replays the inverses in
        // reverse, restoring the output end before the input end.
        UndoCmdHolder f1 = UndoCmdHolder::create<SetInputInner_cmd>(self, GraphNodeRef());
        UndoCmdHolder f2 = UndoCmdHolder::create<SetOutputInner_cmd>(self, GraphNodeRef());
        UndoCmdHolder i1 = UndoCmdHolder::create<SetInputInner_cmd>(self, oldIn);
        UndoCmdHolder i2 = UndoCmdHolder::create<SetOutputInner_cmd>(self, oldOut);
        undo->AddForward(f1);
        undo->AddForward(f2);
        undo->AddInverse(i1);
        undo->AddInverse(i2);
    }
    input_.reset();
    output_.reset();
}

}  // namespace korvel
