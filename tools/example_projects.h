// The bundled example converters, built with the document API so that they are honest
// project files: what a user would have drawn on the canvas.
#pragma once

#include <string>
#include <vector>

#include "project/document.h"

namespace gorva_examples {

struct Example {
    std::string name;  // file stem under examples/: NAME.gvr, NAME.txt, NAME.xml
    void (*fill)(document::IDocument& doc);
};

// CSV with a header row: the header becomes <columns>, each row a <record> of <value>s.
void FillCsv(document::IDocument& doc);
// INI-style configuration: sections with their keys; comments and blank lines skipped.
void FillIni(document::IDocument& doc);
// Nested parenthesised lists (S-expressions): recursion through a sub-parser.
void FillSexpr(document::IDocument& doc);

const std::vector<Example>& Examples();

}  // namespace gorva_examples
