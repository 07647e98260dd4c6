// A link's priority is its place among its source node's outputs: a run tries the outputs in
// that order. Reading and changing that place, for the canvas, the property grid and messages.
#pragma once

#include "base/undo.h"
#include "model/graph.h"

namespace document {

struct LinkPlace {
    korvel::GraphNodeRef source;  // empty when the link has no source
    int index = -1;               // the link's place among the source's outputs, from 0
    int count = 0;                // how many outputs the source has
};

// Where `link` stands among its source's outputs; index -1 when it stands nowhere.
LinkPlace PlaceOfLink(const korvel::GraphLinkRef& link);

// Moves `link` to place `to` (from 0) among its source's outputs as one recorded change; false,
// changing nothing, when it is there already or `to` is not a place.
bool MoveLinkTo(const korvel::GraphLinkRef& link, int to, korvel::IUndoList* undo);

}  // namespace document
