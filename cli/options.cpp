/*
 * Parses gorva-run's command line and prints its help, all from one table of options. ParseArgs
 * builds getopt_long's long array and short-letter string from kOptions, then fills Options from
 * each option met. After the loop, the first operand left is the converter and the rest are
 * inputs. CheckCombinations and then CheckInputs reject what cannot go together, and every failure
 * comes back as a usage error with its message. Usage and ReferencePage render the same rows:
 * groups in kGroups order, and within a group in table order, so the help text, the Markdown page
 * and the parser cannot drift apart.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "runtime/parser_process.h"
#include "text_input.h"

namespace gorva_run {

namespace {

// The order of sections in the help comes from kGroups, not from the order of this enum.
enum class Group { kConvert, kOutput, kDiagnose, kSamples, kProject, kGeneral };

struct GroupRow {
    Group group;
    const char* title;
};

// A group left out of this list would drop its options from both the help and the reference page,
// though they would still parse.
constexpr GroupRow kGroups[] = {
    {Group::kConvert, "Reading and running"},
    {Group::kOutput, "Writing"},
    {Group::kDiagnose, "Finding out why"},
    {Group::kSamples, "Samples"},
    {Group::kProject, "Projects"},
    {Group::kGeneral, "General"},
};

// The value getopt_long answers for an option: its short letter where it has one, otherwise a
// number above every character, so that no internal letter can reach a message.
enum Id : int {
    kEncoding = 'e',
    kOutputPath = 'o',
    kJobs = 'j',
    kHelpOpt = 'h',
    // The ids after this one count up from 256 (kKeepFolders is 257, and so on). ParseArgs reads
    // an optopt of at least kLongOnly as an option with no short letter.
    kLongOnly = 256,
    kKeepFolders,
    kPretty,
    kPartial,
    kNodeLimit,
    kExport,
    kExplain,
    kTrace,
    kOrigins,
    kReport,
    kKeepGoing,
    kFailFast,
    kTimeout,
    kStrictInput,
    kSamples,
    kJunit,
    kCoverage,
    kLint,
    kVersionOpt,
};

// The first four fields feed getopt_long; value, group and help serve only Usage and
// ReferencePage.
struct OptionRow {
    int id;
    const char* name;   // the long name, without "--"
    char letter;        // the short name, 0 when there is none
    int hasArg;         // no_argument, required_argument or optional_argument
    const char* value;  // the value as the help shows it ("N", "[=error]"); "" for none
    Group group;
    const char* help;  // one paragraph; Usage() wraps it
};

// Every option of gorva-run, in the order --help lists them within their group.
constexpr OptionRow kOptions[] = {
    {kEncoding, "encoding", 'e', required_argument, "ENC", Group::kConvert,
     "input encoding, named case-insensitively: utf-8 (the default; a leading BOM is "
     "skipped), shift_jis (code page 932; also sjis, cp932, windows-31j), utf-16 (a BOM "
     "decides the byte order; without one little-endian, as utf-16le says; utf-16be reads "
     "big-endian then)"},
    {kStrictInput, "strict-input", 0, no_argument, "", Group::kConvert,
     "refuse an input with bytes its encoding cannot decode or a UTF-16 surrogate without its "
     "pair (without it they become U+FFFD, with a warning)"},
    {kPartial, "partial", 0, no_argument, "", Group::kConvert,
     "accept a run that succeeds before the end of the text"},
    {kNodeLimit, "node-limit", 0, required_argument, "N", Group::kConvert,
     "node steps one parser invocation may make without advancing in the text (default "
     "100000, as in the workbench; 0: no limit)"},
    {kTimeout, "timeout", 0, required_argument, "SECONDS", Group::kConvert,
     "stop the command when it takes longer, whether it runs, reads samples or waits for an "
     "output to be opened (exit 2, with the position reached)"},
    {kJobs, "jobs", 'j', required_argument, "N", Group::kConvert,
     "convert several inputs (or samples) in parallel, one engine per worker"},
    {kOutputPath, "output", 'o', required_argument, "PATH", Group::kOutput,
     "write the XML to PATH: a file for one input; with several inputs a directory, created "
     "if missing, that receives NAME.xml for each (inputs whose names would meet there are "
     "refused)"},
    {kKeepFolders, "keep-folders", 0, no_argument, "", Group::kOutput,
     "with -o DIRECTORY: write each input's XML under the folders of its path as given "
     "(a/x.txt to DIRECTORY/a/x.xml; a leading / is dropped, .. is refused)"},
    {kPretty, "pretty", 0, no_argument, "", Group::kOutput,
     "indent the XML, one element per line; documents nested at most 5000 elements deep, as "
     "indentation grows with the square of the depth (without --pretty any depth is written)"},
    {kReport, "report", 0, required_argument, "FILE", Group::kOutput,
     "write one JSON line per input to FILE as each input ends: input, output, result, row, "
     "column, message, bytes_in, bytes_out, ms"},
    {kKeepGoing, "keep-going", 0, no_argument, "", Group::kOutput,
     "convert every input even after a failure (the default)"},
    {kFailFast, "fail-fast", 0, no_argument, "", Group::kOutput,
     "start no further input after the first that fails"},
    {kExplain, "explain", 0, no_argument, "", Group::kDiagnose,
     "after a failed run, show where it stopped: the line with a caret, the chain of parsers "
     "that reached it (each with where it was called), the node and every link tried there in "
     "order with why it did not pass"},
    {kTrace, "trace", 0, required_argument, "FILE", Group::kDiagnose,
     "write the path of the run to FILE as JSON lines, one object per passing link: parser, "
     "name, node, command, link, condition, start, end (the text it consumed), depth (one "
     "input only)"},
    {kOrigins, "origins", 0, no_argument, "", Group::kDiagnose,
     "with --trace: write instead one object per element as it closes: path (as "
     "/table/record[3]/value[2]), start, end (the text from its PushTag to its PopTag), parser, "
     "name, "
     "node, command, link"},
    {kSamples, "samples", 0, required_argument, "DIR", Group::kSamples,
     "run every DIR/X.txt and compare its XML with DIR/X.xml: one line per sample (PASS, FAIL "
     "with the first difference, MISSING), then \"N passed, M failed\"; exit 0 only if all "
     "pass"},
    {kJunit, "junit", 0, required_argument, "FILE", Group::kSamples,
     "with --samples: also write a JUnit XML report"},
    {kCoverage, "coverage", 0, no_argument, "", Group::kSamples,
     "with --samples: every link no sample passed, and each parser's share of links passed"},
    {kExport, "export", 0, required_argument, "OUT", Group::kProject,
     "write the compiled parser file of a project and stop"},
    {kLint, "lint", 0, optional_argument, "[=error]", Group::kProject,
     "warn about links that can never pass, nodes off every path, loops and recursion that "
     "consume nothing, unbalanced tags and patterns that backtrack for ever; exit 1 on a "
     "warning with =error"},
    {kHelpOpt, "help", 'h', optional_argument, "", Group::kGeneral,
     "show this help (--help=markdown: the options as a Markdown reference)"},
    {kVersionOpt, "version", 0, no_argument, "", Group::kGeneral, "show the version"},
};

// Usage prefixes the first line with "usage: " and aligns the rest under it; ReferencePage prints
// them bare inside a code block.
constexpr const char* kSynopsis[] = {
    "gorva-run [options] CONVERTER [INPUT...]",
    "gorva-run --export OUT.gvp PROJECT.gvr",
    "gorva-run --samples DIR [--junit FILE] [--coverage] [-j N] CONVERTER",
    "gorva-run --lint[=error] PROJECT.gvr",
};

// Usage prints this unchanged after the synopsis; ReferencePage leaves it out.
constexpr const char* kOperands =
    "  CONVERTER   a compiled parser file (.gvp) or a project file (.gvr), which is\n"
    "              checked and built as the workbench's run command does\n"
    "  INPUT       text files; none or \"-\" reads standard input\n"
    "Options may stand anywhere among the operands; \"--\" ends them.\n";

// One paragraph with no line breaks: Usage wraps it at 79 columns with no indent, while
// ReferencePage appends it as it stands.
constexpr const char* kExitStatus =
    "Exit status: 0 every input converted (every sample passed); 1 a run failed, its XML was "
    "refused or a sample failed; 2 a usage error, an unreadable input or output, an output "
    "that is one of the files the command reads or another output, a converter that cannot be "
    "loaded, lack of memory or disk, or the --timeout.";

// A linear search over kOptions; null for an id with no row, and the caller then omits the value
// hint.
const OptionRow* RowOf(int id) {
    for (const OptionRow& r : kOptions)
        if (r.id == id) return &r;
    return nullptr;
}

// "-e, --encoding ENC", "--lint[=error]", as --help and the reference page show an option.
std::string Spelling(const OptionRow& r) {
    std::string s;
    if (r.letter) s += std::string("-") + r.letter + ", ";
    s += std::string("--") + r.name;
    if (*r.value) s += (r.hasArg == optional_argument ? "" : " ") + std::string(r.value);
    return s;
}

// `text` wrapped at `width` columns, each line after the first indented by `indent`.
std::string Wrap(std::string_view text, size_t indent, size_t width, size_t firstColumn) {
    std::string out;
    size_t column = firstColumn;
    bool first = true;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // The first word always stays on the current line, since the caller has already placed the
        // cursor at firstColumn.
        if (!first && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
        // With no space left, this was the last word: the whole rest is consumed and the loop
        // ends.
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    return out;
}

// Accepts only a whole base-10 number in [min, max]. An empty string, trailing characters and
// overflow (errno from strtol) fail, and out is untouched on failure. Leading blanks and a sign
// pass, as strtol takes them.
bool ParseNumber(const char* s, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(s, &end, 10);
    if (!*s || *end || errno || n < min || n > max) return false;
    out = n;
    return true;
}

// The combinations of options that cannot go together; empty when they all can.
std::string CheckCombinations(const Options& opt) {
    // The first check that applies decides the message, so with --samples and inputs the user
    // hears about the inputs before any other conflict.
    const bool samples = !opt.samplesDir.empty();
    // When --lint and --samples both appear, the message names --lint.
    if ((samples || opt.lint) && !opt.inputs.empty())
        return std::string(opt.lint ? "--lint" : "--samples") +
               " takes the converter and no inputs";
    // The (lint && samples) term exists only so that --lint with --samples is refused here; the
    // message mentions --samples only in that case.
    if ((samples || opt.lint) &&
        (!opt.output.empty() || !opt.exportPath.empty() || opt.explain || !opt.tracePath.empty() ||
         !opt.reportPath.empty() || opt.keepFolders || (opt.lint && samples)))
        return std::string(opt.lint ? "--lint" : "--samples") +
               " goes with none of -o, --keep-folders, --export, --explain, --trace, --report" +
               (opt.lint ? ", --samples" : "");
    if (!samples && (!opt.junitPath.empty() || opt.coverage))
        return "--junit and --coverage go with --samples";
    if (!opt.exportPath.empty() && !opt.inputs.empty())
        return "--export takes a project and no inputs";
    if (opt.origins && opt.tracePath.empty())
        return "--origins is a form of --trace FILE and goes with it";
    if (opt.keepFolders && opt.output.empty()) return "--keep-folders goes with -o DIRECTORY";
    return {};
}

// The checks on the operands once the combinations hold.
std::string CheckInputs(Options& opt) {
    // Mutates opt: a command that reads inputs and was given none reads standard input. For
    // example, "gorva-run x.gvp" ends with inputs {"-"}, so the checks below see it.
    const bool readsInputs = opt.samplesDir.empty() && !opt.lint && opt.exportPath.empty();
    if (readsInputs && opt.inputs.empty()) opt.inputs.push_back("-");
    if (std::count(opt.inputs.begin(), opt.inputs.end(), "-") > 1)
        return "standard input (\"-\") can be read only once";
    // This runs after "-" has been added, so "--trace F conv" with no operands counts as one input
    // and passes.
    if (!opt.tracePath.empty() && opt.inputs.size() > 1)
        return "--trace writes the path of one run and takes one input";
    // From two inputs on, -o is required, since the outputs are named after each input.
    if (opt.inputs.size() > 1 && opt.output.empty())
        return "several inputs need -o DIRECTORY to receive NAME.xml for each";
    // lexically_normal resolves "a/../b.txt" to "b.txt", which passes, while "../b.txt" or
    // "a/../../b.txt" keeps a ".." and is refused.
    if (opt.keepFolders)
        for (const std::string& in : opt.inputs) {
            if (in == "-") return "--keep-folders needs input files, not standard input";
            // A folder above the input's own would put its XML outside the -o directory.
            for (const auto& part : std::filesystem::path(in).lexically_normal())
                if (part == "..")
                    return "--keep-folders takes inputs below the current folder or by "
                           "absolute path, not \"" +
                           in + "\"";
        }
    return {};
}

}  // namespace

ParsedArgs ParseArgs(int argc, char** argv, Options& opt) {
    // The node limit is reset to the engine default before parsing, so a --node-limit given on the
    // line is the only thing that overrides it.
    opt.nodeLimit = korvel::ParserProcess::kDefaultNodeLimit;
    std::vector<option> longOpts;
    std::string shortOpts = ":";  // a missing value answers ':', an unknown option '?'
    for (const OptionRow& r : kOptions) {
        longOpts.push_back({r.name, r.hasArg, nullptr, r.id});
        if (r.letter) {
            shortOpts += r.letter;
            // Only required values get a colon. A letter with an optional value, as -h, takes none
            // in its short form, so --help=markdown is the only way to ask for the reference.
            if (r.hasArg == required_argument) shortOpts += ':';
        }
    }
    // getopt_long finds the end of the long-option array by this all-zero entry.
    longOpts.push_back({nullptr, 0, nullptr, 0});

    auto fail = [](std::string why) { return ParsedArgs{Action::kUsageError, std::move(why)}; };
    // Silences getopt's own messages: errors come back as ':' or '?' and are phrased below, using
    // the user's spelling.
    opterr = 0;
    optind = 0;  // 0 starts getopt afresh (also its permutation state)
    ParsedArgs parsed;
    // getopt_long (GNU) moves operands behind the options as it goes, so when it returns -1,
    // argv[optind] onward holds only the operands, in their order.
    for (int c; (c = getopt_long(argc, argv, shortOpts.c_str(), longOpts.data(), nullptr)) != -1;) {
        // The option as the user wrote it: a long one is the element just read (without its
        // "=value"); a short one may sit inside a cluster ("-xj"), so it is named by its letter.
        auto longWritten = [&] {
            // The bounds check keeps argv from being read outside its range; outside it, the name
            // is empty.
            const std::string element = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            return element.substr(0, element.find('='));
        };
        if (c == ':') {
            const OptionRow* r = RowOf(optopt);
            const std::string element = longWritten();
            // "--jobs" with no value reads "--jobs needs a value (N)"; a trailing "-j" reads "-j
            // needs a value (N)".
            const std::string written = element.rfind("--", 0) == 0
                                            ? element
                                            : std::string("-") + static_cast<char>(optopt);
            return fail(written + " needs a value" +
                        (r && *r->value ? std::string(" (") + r->value + ")" : std::string()));
        }
        if (c == '?') {
            // optopt is 0 for an unrecognised long option, and its id (at least kLongOnly) for a
            // long-only option given "=value". Every lettered option takes a value, so what
            // remains is an unknown letter, as "-x".
            if (optopt == 0) return fail("unknown option " + longWritten());
            if (optopt >= kLongOnly) return fail(longWritten() + " takes no value");
            return fail(std::string("unknown option -") + static_cast<char>(optopt));
        }
        long n = 0;
        switch (c) {
            case kEncoding:
                if (!ParseEncoding(optarg, opt.encoding, &opt.utf16BigEndian))
                    return fail(std::string("unknown encoding \"") + optarg +
                                "\" (utf-8, shift_jis, utf-16, utf-16le or utf-16be)");
                break;
            case kOutputPath:
                opt.output = optarg;
                break;
            case kKeepFolders:
                opt.keepFolders = true;
                break;
            case kPretty:
                opt.pretty = true;
                break;
            case kPartial:
                opt.partial = true;
                break;
            case kJobs:
                if (!ParseNumber(optarg, 1, 256, n))
                    return fail(std::string("--jobs needs a number from 1 to 256, not \"") +
                                optarg + "\"");
                opt.jobs = static_cast<int>(n);
                break;
            case kNodeLimit:
                if (!ParseNumber(optarg, 0, INT32_MAX, n))
                    return fail(std::string("--node-limit needs a number from 0, not \"") + optarg +
                                "\"");
                // 0 stands for no limit and is stored as INT32_MAX, so "--node-limit 0" and
                // "--node-limit 2147483647" end up the same.
                opt.nodeLimit = n == 0 ? INT32_MAX : static_cast<int>(n);
                break;
            case kExport:
                opt.exportPath = optarg;
                break;
            case kExplain:
                opt.explain = true;
                break;
            case kTrace:
                opt.tracePath = optarg;
                break;
            case kOrigins:
                opt.origins = true;
                break;
            case kReport:
                opt.reportPath = optarg;
                break;
            case kKeepGoing:  // the last of --keep-going and --fail-fast counts
            case kFailFast:
                opt.failFast = c == kFailFast;
                break;
            case kTimeout: {
                char* end = nullptr;
                const double t = std::strtod(optarg, &end);
                // strtod accepts forms such as "0.5" and "1e3". The !(t > 0) test also refuses
                // "nan", which parses to NaN, and the 1e9 bound refuses "inf".
                if (!*optarg || *end || !(t > 0) || t > 1e9)
                    return fail(std::string("--timeout needs a number of seconds above 0, not \"") +
                                optarg + "\"");
                opt.timeout = t;
                break;
            }
            case kStrictInput:
                opt.strictInput = true;
                break;
            case kSamples:
                opt.samplesDir = optarg;
                break;
            case kJunit:
                opt.junitPath = optarg;
                break;
            case kCoverage:
                opt.coverage = true;
                break;
            case kLint:
                if (optarg && std::strcmp(optarg, "error") != 0)
                    return fail(std::string("--lint takes no value but \"error\", not \"") +
                                optarg + "\"");
                // lint is 2 with =error and 1 without. An optional value must be attached, so
                // "--lint error" leaves "error" as an operand, which becomes the converter.
                opt.lint = optarg ? 2 : 1;
                break;
            case kHelpOpt:
                if (optarg && std::strcmp(optarg, "markdown") != 0)
                    return fail(std::string("--help takes no value but \"markdown\", not \"") +
                                optarg + "\"");
                // Help and version return at once: anything after them on the line is neither
                // parsed nor checked, and no combination check runs.
                return {optarg ? Action::kReference : Action::kHelp, {}};
            case kVersionOpt:
                return {Action::kVersion, {}};
        }
    }
    // Thanks to the permutation, this is the first operand wherever it stood among the options.
    if (optind >= argc) return fail("no converter given");
    opt.converter = argv[optind++];
    // With no operands left, inputs stays empty here; CheckInputs decides whether it becomes
    // standard input.
    opt.inputs.assign(argv + optind, argv + argc);
    // The combinations are checked first, so their messages win over the operand checks, and "-"
    // is added only once they hold.
    if (std::string why = CheckCombinations(opt); !why.empty()) return fail(why);
    if (std::string why = CheckInputs(opt); !why.empty()) return fail(why);
    return parsed;
}

// Heads start at two spaces for lettered options and six for long-only ones, so the long names
// line up. Help text starts at column 23. A head of 22 characters or more, as "      --timeout
// SECONDS" (23), pushes its help to the next line, while "      --keep-folders" (20) is padded to
// column 23.
std::string Usage() {
    std::string s;
    for (const char* line : kSynopsis)
        s += std::string(s.empty() ? "usage: " : "       ") + line + "\n";
    s += kOperands;
    constexpr size_t kHelpColumn = 23, kWidth = 79;
    for (const GroupRow& g : kGroups) {
        s += std::string(g.title) + ":\n";
        for (const OptionRow& r : kOptions) {
            if (r.group != g.group) continue;
            std::string head = (r.letter ? "  " : "      ") + Spelling(r);
            if (r.letter && r.id == kHelpOpt) head = "  -h, --help[=markdown]";
            if (head.size() + 2 > kHelpColumn) {
                s += head + "\n" + std::string(kHelpColumn, ' ');
            } else {
                s += head + std::string(kHelpColumn - head.size(), ' ');
            }
            // firstColumn is 23 because the head or the padding has already filled the line up to
            // the help column.
            s += Wrap(r.help, kHelpColumn, kWidth, kHelpColumn) + "\n";
        }
    }
    s += Wrap(kExitStatus, 0, kWidth, 0) + "\n";
    return s;
}

// The same rows rendered as Markdown tables, one per group, with the help unwrapped since Markdown
// reflows it.
std::string ReferencePage() {
    std::string s =
        "<!-- Generated from cli/options.cpp by `gorva-run --help=markdown`; a test keeps "
        "this part of the page equal to it. -->\n\n";
    s += "```\n";
    for (const char* line : kSynopsis) s += std::string(line) + "\n";
    s += "```\n\n";
    for (const GroupRow& g : kGroups) {
        s += std::string("### ") + g.title + "\n\n| option | meaning |\n|---|---|\n";
        for (const OptionRow& r : kOptions) {
            if (r.group != g.group) continue;
            std::string spelled = Spelling(r);
            if (r.id == kHelpOpt) spelled = "-h, --help[=markdown]";
            std::string help = r.help;
            // Each '|' becomes "\|" so that it cannot end a table cell. Stepping by 2 moves past
            // the inserted pair, so the same bar is not escaped again.
            for (size_t at = 0; (at = help.find('|', at)) != std::string::npos; at += 2)
                help.replace(at, 1, "\\|");
            s += "| `" + spelled + "` | " + help + " |\n";
        }
        s += "\n";
    }
    s += kExitStatus;
    s += "\n";
    return s;
}

}  // namespace gorva_run
