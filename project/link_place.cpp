#include "project/link_place.h"

namespace document {

LinkPlace PlaceOfLink(const korvel::GraphLinkRef& link) {
    LinkPlace place;
    if (!link) return place;
    place.source = link->GetInput();
    if (!place.source) return place;
    place.count = place.source->GetOutputCount();
    for (int i = 0; i < place.count; ++i)
        if (place.source->GetOutput(i).same(link)) place.index = i;
    return place;
}

bool MoveLinkTo(const korvel::GraphLinkRef& link, int to, korvel::IUndoList* undo) {
    LinkPlace place = PlaceOfLink(link);
    if (place.index < 0 || to < 0 || to >= place.count || to == place.index) return false;
    // SetInput inserts before it removes when the link stays on its node: moving down, the
    // index counts the link's old entry too.
    korvel::GraphLinkRef moved = link;
    return moved->SetInput(place.source, to < place.index ? to : to + 1, undo);
}

}  // namespace document
