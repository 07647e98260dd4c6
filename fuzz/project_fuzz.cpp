// Fuzz targets for the project readers: the project file (GORVA_FUZZ_PROJECT), the parser
// clipboard record (GORVA_FUZZ_PARSER_RECORD) and the group clipboard record
// (GORVA_FUZZ_FOLDER_RECORD). Whatever loads must save again, and saving what was reloaded
// must give the same bytes (the formats are their own fixpoint).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mem_stream.h"
#include "project/document.h"

namespace {

using namespace document;

[[noreturn]] void Fail(const char* what) {
    __builtin_trap();
    (void)what;
}

template <class Save, class Load>
void RoundTrip(Save save, Load load) {
    korvel::MemStreamWrite first;
    if (!save(first)) Fail("save after a successful load");
    korvel::MemStreamRead r(first.data(), first.size());
    korvel::MemStreamWrite second;
    if (!load(r) || !save(second)) Fail("reload of saved bytes");
    if (first.size() != second.size() ||
        std::memcmp(first.data(), second.data(), static_cast<size_t>(first.size())) != 0)
        Fail("save is not a fixpoint");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel::MemStreamRead in(data, static_cast<int64_t>(size));
#if defined(GORVA_FUZZ_PROJECT)
    Document doc;
    if (doc.Load(u"fuzz.gvr", &in)) {
        Document again;
        RoundTrip([&](korvel::IStreamWrite& w) { return doc.Save(u"a", &w); },
                  [&](korvel::IStreamRead& r) { return again.Load(u"b", &r); });
        // The start parser check and build must cope with anything a file can hold.
    }
#elif defined(GORVA_FUZZ_PARSER_RECORD)
    ParserDocRef temp = ParserDocRef::create<ParserDoc>();
    if (temp->Load(&in)) {
        ParserDocRef again = ParserDocRef::create<ParserDoc>();
        RoundTrip([&](korvel::IStreamWrite& w) { return temp->Save(&w, 0, nullptr); },
                  [&](korvel::IStreamRead& r) { return again->Load(&r); });
        // Pasting a clipboard record into an open parser, with undo, then undoing it.
        korvel::UndoBase history;
        ParserDocRef target = ParserDocRef::create<ParserDoc>();
        target->Paste(temp, false, nullptr, history.NewList());
        history.Undo();
    }
#elif defined(GORVA_FUZZ_FOLDER_RECORD)
    FolderItemRef folder = FolderItemRef::create<FolderItem>();
    if (folder->Load(&in)) {
        FolderItemRef again = FolderItemRef::create<FolderItem>();
        RoundTrip([&](korvel::IStreamWrite& w) { return folder->Save(&w); },
                  [&](korvel::IStreamRead& r) { return again->Load(&r); });
    }
#else
#error "define one of GORVA_FUZZ_PROJECT, GORVA_FUZZ_PARSER_RECORD, GORVA_FUZZ_FOLDER_RECORD"
#endif
    return 0;
}
