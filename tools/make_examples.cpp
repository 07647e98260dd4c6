// Writes the example project files (examples/NAME.gvr) from their definitions in
// example_projects.cpp. Usage: make-examples OUTPUT_DIR
#include <cstdio>
#include <string>

#include "base/file_stream.h"
#include "tools/example_projects.h"

// Returns 2 on a wrong argument count and 1 at the first file that cannot be written, leaving any
// earlier files in place; returns 0 once every example is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-examples OUTPUT_DIR\n");
        return 2;
    }
    for (const gorva_examples::Example& e : gorva_examples::Examples()) {
        // A new document is built for each example, so each one starts empty.
        document::Document doc;
        e.fill(doc);
        const std::string path = std::string(argv[1]) + "/" + e.name + ".gvr";
        korvel::FileWriter w;
        const korvel::string upath = korvel::FromUtf8(path);
        // Short-circuiting means Save runs only after Open succeeds, and Close only after Save
        // succeeds.
        if (!w.Open(upath.c_str()) || !doc.Save(upath, &w) || !w.Close()) {
            std::fprintf(stderr, "make-examples: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
