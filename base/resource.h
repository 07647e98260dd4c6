// Resources compiled into a program: a table of {type, name, bytes} generated at build time
// from the files under a resources folder (see cmake/resources.cmake). A program's table is
// its "module"; `ResourceReader` opens one entry of type "PSD" as a read-only stream.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/mem_stream.h"

namespace korvel {

struct ResourceEntry {
    const char* type;  // "PSD", "BMP", …
    const char* name;  // "NODE_START", …
    const unsigned char* data;
    size_t size;
};

struct ResourceModule {
    const ResourceEntry* entries;
    size_t count;

    // The entry of the given type and name (both compared exactly), or null.
    const ResourceEntry* Find(std::string_view type, std::string_view name) const noexcept;
};

// The resources compiled into the running program (the table of the top-level resources
// folder); defined only in programs that link that table.
const ResourceModule* ProgramResources();

// Reads like a memory stream over a resource of the program.
class ResourceReader : public MemStreamRead {
public:
    // Makes the resource of type "PSD" and the given name the block (position 0). On failure
    // the reader is left empty (size 0) and the answer is false.
    bool Open(const ResourceModule* module, const char16_t* name);
};

}  // namespace korvel
