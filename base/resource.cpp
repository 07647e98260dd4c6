/*
 * Looks up a compiled resource by exact type and name with a linear scan of the module table, and
 * opens the "PSD" entry as the reader's block.
 */
#include "base/resource.h"

#include "base/kstring.h"

namespace korvel {

const ResourceEntry* ResourceModule::Find(std::string_view type,
                                          std::string_view name) const noexcept {
    for (size_t i = 0; i < count; ++i)
        if (type == entries[i].type && name == entries[i].name) return &entries[i];
    return nullptr;
}

bool ResourceReader::Open(const ResourceModule* module, const char16_t* name) {
    // Cleared first so that every false answer leaves the reader empty.
    SetBlock(nullptr, 0);
    if (!module || !name) return false;
    const ResourceEntry* e = module->Find("PSD", ToUtf8(name));
    if (!e) return false;
    SetBlock(e->data, static_cast<int64_t>(e->size));
    return true;
}

}  // namespace korvel
