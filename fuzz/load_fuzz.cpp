// libFuzzer target for the compiled parser file reader: any bytes must load or be refused
// without a crash, a leak or undefined behaviour, and an engine that loaded must run and
// write its XML safely.
//
// Build (clang): CC=clang CXX=clang++ cmake -S . -B build-fuzz -DGORVA_FUZZ=ON
//                cmake --build build-fuzz --target load_fuzz load_fuzz_seeds
// Run:           build-fuzz/fuzz/load_fuzz_seeds corpus/ && build-fuzz/fuzz/load_fuzz corpus/
// Replay:        build-fuzz/fuzz/load_fuzz crash-file...
#include <cstddef>
#include <cstdint>

#include "base/mem_stream.h"
#include "runtime/parser_file.h"
#include "runtime/xml_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvel::XmlPlatform platform;  // once per process
    auto* engine = new korvel::XmlParserProcess;
    korvel::object holder(static_cast<korvel::iobject*>(static_cast<korvel::object_base*>(engine)),
                          korvel::adopt);
    korvel::MemStreamRead r(data, static_cast<int64_t>(size));
    korvel::DocumentSettings st;
    korvel::ParserFileError err;
    if (!korvel::ReadParserFile(r, st, *engine, err)) {
        // A refused file leaves an empty engine that runs to failure.
        const korvel::string t = u"x";
        int pos = -1;
        if (engine->Run(&t, &pos) != korvel::RunResult::kFailed || pos != 0) __builtin_trap();
        return 0;
    }
    // Small limits keep each input fast; the paths are the same.
    engine->nodeLimit = 2000;
    engine->depthLimit = 24;
    static const korvel::string kTexts[] = {u"", u"a,b\r\n12 x", u"<&>\"\U0001F600\xD800"};
    for (const korvel::string& t : kTexts) {
        int pos = 0;
        if (engine->Run(&t, &pos) == korvel::RunResult::kSuccess) {
            korvel::StringFormatTarget out;
            korvel::WriteRecordsAsXml(*engine, st, out);
        }
    }
    return 0;
}
