/*
 * Provides the inputs of the runtime benchmarks: seeded generators of CSV-like and log-like text,
 * the engines that convert each format, and the token patterns the plain matcher loops try in
 * order. Each generator appends whole rows until the requested size is reached, so its text can
 * end up to one row past that size. The seeds are fixed, so equal sizes always give equal text.
 */
#include "bench_inputs.h"

#include <random>

namespace gorva_bench {

using namespace gorva_test;

// A field (anything but a comma, CR, LF or quote), a comma, and a line end with an optional CR;
// every character CsvText writes falls under one of them.
const char16_t* const kCsvTokens[3] = {u"[^,\\r\\n\"]+", u",", u"\\r?\\n"};
// Tried in this order: a timestamp, an upper-case word only when a space follows it, a bracketed
// part, spaces, a newline, and last the rest of the line, which catches anything the earlier ones
// miss.
const char16_t* const kLogTokens[6] = {u"\\d{4}-\\d\\d-\\d\\dT[\\d:.]+",
                                       u"[A-Z]+(?= )",
                                       u"\\[[^\\]\\n]*\\]",
                                       u" +",
                                       u"\\n",
                                       u"[^\\n]+"};

// Each row holds an id below 100000, a word, a number with a decimal point, and two words joined
// without a separator. The words include non-ASCII and XML-special characters (<, &).
std::string CsvText(size_t bytes) {
    std::mt19937 rng(7);
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "東京", "x<y", "a&b"};
    std::string s;
    // The extra room covers the row that crosses the requested size, since the loop checks the
    // size only between rows.
    s.reserve(bytes + 64);
    while (s.size() < bytes) {
        s += std::to_string(rng() % 100000);
        s += ',';
        s += words[rng() % 7];
        s += ',';
        s += std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100);
        s += ',';
        s += words[rng() % 7];
        s += words[rng() % 7];
        s += '\n';
    }
    return s;
}

std::string LogText(size_t bytes) {
    std::mt19937 rng(11);
    // Every level is five characters wide.
    static const char* levels[] = {"INFO ", "WARN ", "ERROR", "DEBUG"};
    std::string s;
    s.reserve(bytes + 128);
    char ts[64];
    // n counts rows and sets the clock part of the timestamp as if each row came one millisecond
    // after the last; for example, n = 61001 gives 00:01:01.001.
    for (unsigned n = 0; s.size() < bytes; ++n) {
        std::snprintf(ts, sizeof ts, "2026-12-13T%02u:%02u:%02u.%03u ", (n / 3600000) % 24,
                      (n / 60000) % 60, (n / 1000) % 60, n % 1000);
        s += ts;
        s += levels[rng() % 4];
        s += " [worker-" + std::to_string(rng() % 16) + "] request " +
             std::to_string(rng() % 100000) + " served in " + std::to_string(rng() % 500) + " ms\n";
    }
    return s;
}

// Reuses the test support's CSV-like converter unchanged.
Engine CsvConverter() { return gorva_test::CsvLikeConverter(); }

Engine LogConverter() {
    const ParserDef main{0,
                         2,
                         {{{}, {Match(u"\\z", 2), Call(1, 1)}},
                          {{}, {Match(u"\\n", 0), Match(u"\\z", 2)}},
                          {{}, {}}}};
    // The entry parser pushes an e element and stores the timestamp, the level and the bracketed
    // name as its time, level and thread attributes, and the rest of the line as its text.
    const ParserDef entry{0,
                          10,
                          {{ClearText(), {To(1)}},
                           {PushTag(u"e"), {Match(u"\\d{4}-\\d\\d-\\d\\dT[\\d:.]+", 2, 1)}},
                           {SetAttrText(u"time"), {Match(u" ", 3)}},
                           {ClearText(), {Match(u"[A-Z]+", 4, 1)}},
                           {SetAttrText(u"level"), {Match(u" +\\[", 5)}},
                           {ClearText(), {Match(u"[^\\]\\n]*", 6, 1)}},
                           {SetAttrText(u"thread"), {Match(u"\\] ", 7)}},
                           {ClearText(), {Match(u"[^\\n]*", 8, 1)}},
                           {SetText(), {To(9)}},
                           {PopTag(), {To(10)}},
                           {{}, {}}}};
    return Build({main, entry});
}

}  // namespace gorva_bench
