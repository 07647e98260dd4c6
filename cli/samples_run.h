// gorva-run --samples: runs every sample text of a folder through the converter and compares
// the XML with the expected file (project/samples.h). Standard output receives one line per
// sample in the samples' order (also with -j), then, with --coverage, a line per parser with its
// share of links passed and a compiler-style line for every link no sample passed, then the
// summary line.
//
// A sample's XML is made exactly as `gorva-run -o` makes it (the record writer; --pretty
// through the DOM serializer), so an expected file written by a single run passes.
//
// Exit status: 0 when every sample passed; 1 when one failed or has no expected XML; 2 when the
// folder cannot be read or holds no sample, the --timeout stopped a run, or the JUnit report
// cannot be written.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/kstring.h"
#include "runtime/parser_process.h"

namespace gorva_run {

struct SamplesOptions {
    std::string dir;
    std::string junitPath;  // empty: no JUnit report
    int jobs = 1;
    bool coverage = false;
    korvel::TextEncoding encoding = korvel::TextEncoding::kUtf8;
    bool utf16BigEndian = false;  // UTF-16 without a byte-order mark is big-endian
    int nodeLimit = korvel::ParserProcess::kDefaultNodeLimit;
    bool partial = false;
    bool pretty = false;
    bool strictInput = false;  // a text with bytes the encoding cannot decode fails
    // Raised by --timeout: the run in progress and every later one stop, and fail.
    const std::atomic<bool>* cancel = nullptr;
};

// The converter as gorva-run holds it: the bytes of a compiled parser file, its path for
// messages and its parser names by engine index (empty for a compiled file).
struct SamplesConverter {
    std::string path;
    const std::vector<unsigned char>* bytes = nullptr;
    const std::vector<std::string>* parserNames = nullptr;
};

int RunSamples(const SamplesOptions& options, const SamplesConverter& converter);

}  // namespace gorva_run
