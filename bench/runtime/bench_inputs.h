// Converters and generated texts shared by the runtime benchmarks and the end-to-end script.
#pragma once

#include <string>

#include "tests/support/engine_builder.h"

namespace gorva_bench {

// CSV-like: rows of comma-separated fields, LF line ends. Deterministic for a given size.
std::string CsvText(size_t bytes);
// Log-like: "2026-12-13T14:29:44.123 INFO  [worker-3] request 1234 served in 56 ms".
std::string LogText(size_t bytes);

gorva_test::Engine CsvConverter();
gorva_test::Engine LogConverter();

// The token patterns of each format for the plain matcher loops, in the order they are tried.
extern const char16_t* const kCsvTokens[3];
extern const char16_t* const kLogTokens[6];

}  // namespace gorva_bench
