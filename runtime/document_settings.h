// The five document settings of a project: they head a compiled parser file and shape the
// generated XML (document element and DOCTYPE; the encoding applies to serialised text).
#pragma once

#include "base/kstring.h"

namespace korvel {

struct DocumentSettings {
    string documentTag;  // name of the document element
    string encoding;     // "SHIFT_JIS", "UTF-8" or "UTF-16"; empty means UTF-8
    string doctypeName;  // empty: no DOCTYPE (publicId and systemId are then ignored)
    string publicId;
    string systemId;
    friend bool operator==(const DocumentSettings&, const DocumentSettings&) = default;
};

}  // namespace korvel
