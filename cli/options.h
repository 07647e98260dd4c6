// gorva-run's command line: one table declares every option (its names, its value, its help
// text and its group), and the getopt list, `--help` and the reference page in docs/ are all
// derived from it, so that they cannot drift apart. A test holds docs/gorva-run.md to the
// page this table gives (`gorva-run --help=markdown`).
//
// Options may stand anywhere among the operands, as in GNU tools; "--" ends them. A usage error
// names the option as the user wrote it.
#pragma once

#include <string>
#include <vector>

#include "base/kstring.h"

namespace gorva_run {

struct Options {
    korvel::TextEncoding encoding = korvel::TextEncoding::kUtf8;
    // UTF-16 without a byte-order mark is read big-endian (-e utf-16be); a mark still decides.
    bool utf16BigEndian = false;
    std::string output;
    bool keepFolders = false;  // several inputs: OUT/FOLDER/NAME.xml, the input's folders kept
    bool pretty = false;
    bool partial = false;
    int jobs = 1;
    int nodeLimit = 0;  // set from the engine's default by ParseArgs
    std::string converter;
    std::vector<std::string> inputs;
    std::string exportPath;
    bool explain = false;
    std::string tracePath;
    bool origins = false;  // --trace writes the elements' origins instead of the path
    std::string reportPath;
    bool failFast = false;
    double timeout = 0;  // seconds; 0: none
    bool strictInput = false;
    std::string samplesDir;  // --samples
    std::string junitPath;
    bool coverage = false;
    int lint = 0;  // 1: --lint, 2: --lint=error
};

// What the command line asks for once it is read.
enum class Action {
    kRun,        // convert, export, run samples or lint, as the options say
    kHelp,       // print Usage() and exit 0
    kReference,  // print ReferencePage() and exit 0 (--help=markdown)
    kVersion,    // print the version and exit 0
    kUsageError  // print the error (and a hint) and exit 2
};

struct ParsedArgs {
    Action action = Action::kRun;
    std::string error;  // kUsageError: one line, without "gorva-run: "
};

// Reads argv into `opt`, checking the combinations the options allow.
ParsedArgs ParseArgs(int argc, char** argv, Options& opt);

// The --help text: the synopsis, then every option by group.
std::string Usage();

// The options as a Markdown reference (a table per group), for docs/gorva-run.md.
std::string ReferencePage();

}  // namespace gorva_run
