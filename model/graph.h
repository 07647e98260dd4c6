// A generic directed multigraph whose every structural edit can be recorded for undo.
//
// Ownership: the graph holds its nodes; each node holds the links of its two lists (inputs:
// links that end here, outputs: links that start here). Back references (node -> graph,
// link -> graph, link -> its two end nodes) are weak, so the structure has no strong cycle.
// The graph keeps no list of links: enumerating the links means walking every node's outputs
// in node order.
//
// Invariants, kept by the operations and checked by nothing afterwards:
//  - a link is in the outputs of node N exactly when its input is N, and in the inputs of M
//    exactly when its output is M;
//  - a link and both its end nodes belong to the same graph;
//  - a link is at most once in a node's list.
//
// Every operation taking an IUndoList* records its forward and inverse commands before it
// changes anything (null: nothing is recorded). Compound edits call elementary ones, so their
// records nest in call order. The node order is the storage order of documents and decides
// which Start node is "the first": new nodes go to the end, and undoing a node deletion puts
// the node back at the position it had, so that undo restores the document exactly.
#pragma once

#include "base/array.h"
#include "base/object.h"
#include "base/undo.h"

namespace korvel {

class IGraph;
class IGraphNode;
class IGraphLink;
class Graph;
class GraphNode;
class GraphLink;

KORVEL_DECLARE_IID(IGraph_IID, 0x8a41c2e0, 0x1b7d4f53, 0x9e62a0c4, 0x00000001);
KORVEL_DECLARE_IID(IGraphNode_IID, 0x8a41c2e0, 0x1b7d4f53, 0x9e62a0c4, 0x00000002);
KORVEL_DECLARE_IID(IGraphLink_IID, 0x8a41c2e0, 0x1b7d4f53, 0x9e62a0c4, 0x00000003);
KORVEL_DECLARE_IID(Graph_IID, 0x8a41c2e0, 0x1b7d4f53, 0x9e62a0c4, 0x00000011);
KORVEL_DECLARE_IID(GraphNode_IID, 0x8a41c2e0, 0x1b7d4f53, 0x9e62a0c4, 0x00000012);
KORVEL_DECLARE_IID(GraphLink_IID, 0x8a41c2e0, 0x1b7d4f53, 0x9e62a0c4, 0x00000013);

using GraphRef = iface_object<IGraph, IGraph_IID>;
using GraphNodeRef = iface_object<IGraphNode, IGraphNode_IID>;
using GraphLinkRef = iface_object<IGraphLink, IGraphLink_IID>;
using GraphObj = iface_object<Graph, Graph_IID>;
using GraphNodeObj = iface_object<GraphNode, GraphNode_IID>;
using GraphLinkObj = iface_object<GraphLink, GraphLink_IID>;

class IGraph {
public:
    virtual int GetNodeCount() = 0;
    virtual GraphNodeRef GetNode(int index) = 0;
    // Creates a node with CreateNode, makes it this graph's and appends it.
    virtual GraphNodeRef NewNode(IUndoList* undo) = 0;
    // Factories of the concrete classes; the results belong to no graph yet.
    virtual GraphNodeRef CreateNode() = 0;
    virtual GraphLinkRef CreateLink() = 0;

protected:
    ~IGraph() = default;
};

class IGraphNode {
public:
    virtual int GetInputCount() = 0;
    virtual int GetOutputCount() = 0;
    virtual GraphLinkRef GetInput(int index) = 0;
    virtual GraphLinkRef GetOutput(int index) = 0;
    // Connects this node to target: the new link sits at outputIndex of this node's outputs
    // and at inputIndex of target's inputs. Empty (and nothing changed) when target is empty
    // or belongs to another graph.
    virtual GraphLinkRef NewLink(int outputIndex, GraphNodeRef& target, int inputIndex,
                                 IUndoList* undo) = 0;
    // Disconnects every link of the node, then removes it from its graph.
    virtual void Remove(IUndoList* undo) = 0;

protected:
    ~IGraphNode() = default;
};

class IGraphLink {
public:
    // The end nodes; empty when unset or when the node no longer exists.
    virtual GraphNodeRef GetInput() = 0;
    virtual GraphNodeRef GetOutput() = 0;
    // Moves the input (source) end to node, at index of its outputs. False, changing nothing,
    // when node belongs to another graph. node must not be empty (use Disconnect to detach).
    virtual bool SetInput(GraphNodeRef& node, int index, IUndoList* undo) = 0;
    virtual bool SetOutput(GraphNodeRef& node, int index, IUndoList* undo) = 0;
    // Detaches both ends.
    virtual void Disconnect(IUndoList* undo) = 0;

protected:
    ~IGraphLink() = default;
};

class Graph : public IGraph, public virtual object_base {
public:
    Graph();

    int GetNodeCount() override { return nodes_.count(); }
    GraphNodeRef GetNode(int index) override { return *nodes_[index]; }
    GraphNodeRef NewNode(IUndoList* undo) override;

    void AddNode(const GraphNodeRef& node, IUndoList* undo);
    // Removes the node from the list (ignored when absent); leaves its links alone.
    void RemoveNode(const GraphNodeRef& node, IUndoList* undo);
    // Creates a link belonging to this graph, attached to nothing.
    GraphLinkRef NewLink();
    int IndexOfNodeObject(const object& node) const;

    void* query_interface(const iid& id) noexcept override;

private:
    // Unrecorded insertion; index < 0 or past the end appends.
    void InsertNode(const GraphNodeRef& node, int index);

    Array<GraphNodeRef*> nodes_;
};

class GraphNode : public IGraphNode, public virtual object_base {
public:
    GraphNode();

    int GetInputCount() override { return inputs_.count(); }
    int GetOutputCount() override { return outputs_.count(); }
    GraphLinkRef GetInput(int index) override { return *inputs_[index]; }
    GraphLinkRef GetOutput(int index) override { return *outputs_[index]; }
    GraphLinkRef NewLink(int outputIndex, GraphNodeRef& target, int inputIndex,
                         IUndoList* undo) override;
    void Remove(IUndoList* undo) override;

    // List edits; an empty link is ignored. index lies in 0 … count (count appends).
    void AddInput(const GraphLinkRef& link, int index, IUndoList* undo);
    void AddOutput(const GraphLinkRef& link, int index, IUndoList* undo);
    // Removes by identity; ignored when absent.
    void RemoveInput(const GraphLinkRef& link, IUndoList* undo);
    void RemoveOutput(const GraphLinkRef& link, IUndoList* undo);
    int IndexOfInput(const object& link) const;
    int IndexOfOutput(const object& link) const;

    GraphObj GetGraph() const { return graph_.lock(); }
    const reference& GraphReference() const noexcept { return graph_; }
    void SetGraph(const GraphObj& graph) { graph_ = graph; }

    void* query_interface(const iid& id) noexcept override;

private:
    iface_reference<Graph, Graph_IID> graph_;
    Array<GraphLinkRef*> inputs_;
    Array<GraphLinkRef*> outputs_;
};

class GraphLink : public IGraphLink, public virtual object_base {
public:
    GraphNodeRef GetInput() override { return input_.lock(); }
    GraphNodeRef GetOutput() override { return output_.lock(); }
    bool SetInput(GraphNodeRef& node, int index, IUndoList* undo) override;
    bool SetOutput(GraphNodeRef& node, int index, IUndoList* undo) override;
    void Disconnect(IUndoList* undo) override;

    // Replace the link's own end reference only (node may be empty).
    void SetInputInner(const GraphNodeRef& node) { input_ = node; }
    void SetOutputInner(const GraphNodeRef& node) { output_ = node; }

    GraphObj GetGraph() const { return graph_.lock(); }
    const reference& GraphReference() const noexcept { return graph_; }
    void SetGraph(const GraphObj& graph) { graph_ = graph; }

    void* query_interface(const iid& id) noexcept override;

private:
    iface_reference<Graph, Graph_IID> graph_;
    iface_reference<IGraphNode, IGraphNode_IID> input_;
    iface_reference<IGraphNode, IGraphNode_IID> output_;
};

}  // namespace korvel
