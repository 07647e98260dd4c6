// gorva-run: runs a compiled converter over text files and writes the XML.
//
// Each input is read and decoded into UTF-16 and run through the engine, whose records are
// written as XML while the run goes on (for some converters and encodings of --pretty, through
// a DOM and the serializer's pretty printing once it succeeded). A file output is written to a
// temporary file beside it and renamed into place only when the whole document was written, so a
// failed input never leaves a partial or stale-looking output behind; what stands at an output path
// is respected (output_target.h). Standard output receives bytes only once the whole document was
// written and accepted.
//
// Exit status: 0 every input converted; 1 some run failed or its XML was refused; 2 usage
// error, unreadable input or output, an output that is one of the inputs, a converter that
// cannot be loaded, lack of memory or disk, the --timeout, or (with --strict-input) an
// undecodable input. Resource and I/O failures are reported as themselves, never as a fault of
// the converter.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_stream.h"
#include "base/mem_stream.h"
#include "base/output_file.h"
#include "gorva_version.h"
#include "mapped_input.h"
#include "options.h"
#include "output_target.h"
#include "project/build.h"
#include "project/lint.h"
#include "project/samples.h"
#include "project/strings.h"
#include "quote.h"
#include "report.h"
#include "runtime/parser_file.h"
#include "runtime/run_recorder.h"
#include "runtime/utf8_run_text.h"
#include "runtime/xml_output.h"
#include "runtime/xml_refusal.h"
#include "runtime/xml_writer.h"
#include "samples_run.h"
#include "text_input.h"

namespace {

using korvel::string;

constexpr const char* kVersion = "gorva-run " GORVA_VERSION;

enum Exit { kOk = 0, kRunFailed = 1, kTrouble = 2 };

// Why a mapped input is refused when its file changed while it was converted.
constexpr const char* kInputChanged = "the input changed while it was read";

using gorva_run::Options;
using gorva_run::QuoteName;

std::mutex gErrMutex;
// Raised by the --timeout watchdog; every engine stops at its next node step.
std::atomic<bool> gTimedOut{false};

void Report(const std::string& line) {
    gorva_run::NoteProblem(line);  // for the --report line of the input being converted
    std::lock_guard<std::mutex> lock(gErrMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// An input's name in messages, control characters quoted.
std::string DisplayName(const std::string& input) { return QuoteName(input); }

// The converter, read once; every worker loads its own engine from these bytes.
struct Converter {
    std::vector<unsigned char> bytes;
    korvel::DocumentSettings settings;
    // Parser names by engine index, known when the converter came from a project (a compiled
    // file keeps none).
    std::vector<std::string> parserNames;
};

bool LoadEngine(const Converter& c, korvel::XmlParserProcess& engine,
                korvel::DocumentSettings& settings, korvel::ParserFileError& error) {
    korvel::MemStreamRead r(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    return korvel::ReadParserFile(r, settings, engine, error);
}

// Progress on a terminal: after a second of work, "NAME: N of M bytes" on standard error.
class Progress {
public:
    Progress(bool enabled, std::string name, long long totalBytes)
        : enabled_(enabled), name_(std::move(name)), total_(totalBytes) {
        if (enabled_) thread_ = std::thread([this] { Loop(); });
    }
    ~Progress() {
        if (!enabled_) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
        if (shown_) {
            std::lock_guard<std::mutex> lock(gErrMutex);
            std::fprintf(stderr, "\r\033[K");
        }
    }
    std::atomic<int>* units() { return &units_; }
    void SetTextLength(size_t n) { textUnits_ = n; }

private:
    void Loop() {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_);
        while (!cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) {
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
            const size_t n = textUnits_.load();
            const long long done =
                n ? static_cast<long long>(static_cast<double>(units_.load()) / n * total_) : 0;
            std::lock_guard<std::mutex> elock(gErrMutex);
            std::fprintf(stderr, "\r\033[K%s: %lld of %lld bytes", name_.c_str(), done, total_);
            std::fflush(stderr);
            shown_ = true;
        }
    }

    bool enabled_;
    std::string name_;
    long long total_;
    std::atomic<int> units_{0};
    std::atomic<size_t> textUnits_{0};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    bool shown_ = false;
};

std::string FormatSeconds(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g second%s", seconds, seconds == 1 ? "" : "s");
    return buf;
}

std::string BaseNameWithoutExtension(const std::string& path) {
    if (path == "-") return "stdin";
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// The --trace file: JSON lines written as the recorder hands over final steps, through a buffer,
// into the file's temporary file (OutputFile, opened with the first bytes). Finish puts it in
// place; a run that ends otherwise leaves no trace file.
class TraceWriter : public korvel::parserprocess::IPathSink {
public:
    TraceWriter(const korvel::ParserProcess& engine, const std::vector<std::string>& names,
                std::string path)
        : format_(engine, names), path_(std::move(path)) {}

    void Steps(const korvel::parserprocess::PathStep* steps, size_t count) override {
        const size_t longest = format_.LongestLine();
        for (size_t i = 0; i < count; ++i) {
            if (Room() < longest) Drain();
            if (char* end = format_.AppendInGraph(steps[i], buf_.get() + used_)) {
                used_ = static_cast<size_t>(end - buf_.get());
            } else {
                std::string line;
                format_.Append(steps[i], line);
                Write(line);
            }
        }
    }
    // A line of another kind (--origins), '\n' included.
    void Write(std::string_view line) {
        while (!line.empty()) {
            if (Room() == 0) Drain();
            const size_t n = std::min(Room(), line.size());
            std::memcpy(buf_.get() + used_, line.data(), n);
            used_ += n;
            line.remove_prefix(n);
        }
    }
    // Writes the rest and puts the file in place; false, with `error` set, when it failed.
    bool Finish(std::string& error) {
        Drain();
        if (!error_ && !file_.Commit(false)) error_ = file_.Error() ? file_.Error() : EIO;
        if (error_) {
            file_.Abandon();
            error = gorva_run::WriteErrorText(error_);
        }
        return !error_;
    }

private:
    // Lines are written straight into the buffer (a trace is a gigabyte for ten megabytes of
    // text, so a copy per line is what its time is made of); the buffer holds kBuffer bytes
    // and room for a longest line beyond.
    static constexpr size_t kBuffer = 1 << 20;
    size_t Room() const noexcept { return capacity_ - used_; }
    void Drain() {
        if (!error_ && !opened_) {
            opened_ = true;
            if (!file_.Open(path_)) error_ = file_.Error() ? file_.Error() : EIO;
        }
        if (!error_ && used_ && std::fwrite(buf_.get(), 1, used_, file_.Stream()) != used_)
            error_ = errno ? errno : EIO;
        used_ = 0;
    }

    korvel::parserprocess::PathJsonFormatter format_;
    std::string path_;
    korvel::OutputFile file_;
    size_t capacity_ = kBuffer + format_.LongestLine();
    std::unique_ptr<char[]> buf_{new char[capacity_]};
    size_t used_ = 0;
    bool opened_ = false;
    int error_ = 0;
};

// --trace with --origins: one JSON line per element as it closes (so children come before their
// parent): its path from the root, each step with its 1-based place among the siblings of its
// name, the text it covers and the parser, node and link that pushed it. The records reach
// their drain (the XML writer) unchanged.
class OriginLines : public korvel::parserprocess::OriginDrain {
public:
    OriginLines(korvel::parserprocess::RunRecorder& recorder,
                korvel::parserprocess::IRecordDrain* inner, const korvel::ParserProcess& engine,
                const std::vector<std::string>& names, const korvel::string& documentTag,
                TraceWriter& trace)
        : OriginDrain(recorder, inner), engine_(engine), names_(names), trace_(trace) {
        // The document: its children are the top-level elements, under the document element
        // of the settings where there is one.
        open_.emplace_back();
        if (!documentTag.empty()) open_.back().path = "/" + korvel::ToUtf8(documentTag);
    }

protected:
    void Take(const korvel::RecordView& r, const korvel::parserprocess::RecordOrigin& o) override {
        using korvel::parserprocess::JsonString;
        if (r.kind == korvel::RecordKind::kPushTag) {
            const std::string tag = korvel::ToUtf8(r.name);
            Open& parent = open_.back();
            int& n = parent.seen[tag];
            Open child;
            child.path = parent.path + "/" + tag + "[" + std::to_string(++n) + "]";
            child.origin = o;
            child.from = child.to = o.from;
            open_.push_back(std::move(child));
            return;
        }
        if (open_.size() == 1) return;
        // An element covers its tags and its content (as OriginIndex has it).
        Open& e = open_.back();
        const bool pop = r.kind == korvel::RecordKind::kPopTag;
        e.from = std::min(e.from, o.from);
        e.to = std::max(e.to, pop ? o.from : o.to);
        if (pop) {
            const korvel::parserprocess::RecordOrigin& at = e.origin;
            std::string command = korvel::parserprocess::DescribeNode(engine_, at.parser, at.node);
            trace_.Write(
                "{\"path\":" + JsonString(e.path) + ",\"start\":" + std::to_string(e.from) +
                ",\"end\":" + std::to_string(e.to) + ",\"parser\":" + std::to_string(at.parser) +
                ",\"name\":" + JsonString(korvel::parserprocess::ParserName(names_, at.parser)) +
                ",\"node\":" + std::to_string(at.node) + ",\"command\":" + JsonString(command) +
                ",\"link\":" + std::to_string(at.link + 1) + "}\n");
            const int from = e.from, to = e.to;
            open_.pop_back();
            if (open_.size() > 1) {
                open_.back().from = std::min(open_.back().from, from);
                open_.back().to = std::max(open_.back().to, to);
            }
        }
    }

private:
    struct Open {
        std::string path;
        korvel::parserprocess::RecordOrigin origin;  // of its PushTag
        int from = 0;
        int to = 0;
        std::map<std::string, int> seen;  // children so far, per tag
    };
    const korvel::ParserProcess& engine_;
    const std::vector<std::string>& names_;
    TraceWriter& trace_;
    std::vector<Open> open_;
};

// True when an output path names something that is written in place (a device, a FIFO, also
// behind a symbolic link) rather than replaced by a new file.
bool WritesInPlace(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode);
}

// Moves a streamed document from its temporary file to standard output (outPath empty) or to
// an output written in place; the exit status, with any failure reported.
int CopyToOutput(std::FILE* from, const std::string& name, const std::string& outPath,
                 long long bytes) {
    korvel::OutputFile file;
    if (!outPath.empty() && !file.Open(outPath)) {
        Report(QuoteName(outPath) + ": cannot write: " + gorva_run::WriteErrorText(file.Error()));
        return kTrouble;
    }
    std::FILE* to = outPath.empty() ? stdout : file.Stream();
    const std::unique_ptr<char[]> chunk(new char[1 << 20]);
    std::rewind(from);
    int readError = 0, writeError = 0;
    for (size_t n; !writeError && (n = std::fread(chunk.get(), 1, 1 << 20, from)) > 0;)
        if (std::fwrite(chunk.get(), 1, n, to) != n) writeError = errno ? errno : EIO;
    if (std::ferror(from)) readError = errno ? errno : EIO;
    if (!writeError && !readError && std::fflush(to) != 0) writeError = errno ? errno : EIO;
    if (readError) {
        Report(name + ": cannot write the XML: temporary file: " + std::strerror(readError));
        return kTrouble;
    }
    if (outPath.empty()) {
        if (writeError) {
            Report(std::string("-: cannot write the XML to standard output: ") +
                   std::strerror(writeError));
            return kTrouble;
        }
        gorva_run::NoteBytesOut(bytes);
        return kOk;
    }
    if (writeError || !file.Commit(false)) {
        Report(QuoteName(outPath) + ": cannot write: " +
               gorva_run::WriteErrorText(writeError ? writeError : file.Error()));
        return kTrouble;
    }
    return kOk;
}

// What ConvertOne is doing, for the message when memory runs out.
struct Stage {
    const char* doing = "starting";
    std::string name = "gorva-run";  // the file it concerns
};

// The text of an input as a run takes it: its UTF-8 bytes where the converter and the text
// allow (utf8_run_text.h), or the decoded UTF-16 text.
struct InputText {
    // Outlives the text that runs over it; its descriptor stays open until the run was checked.
    gorva_run::MappedInput mapped;
    string text;
    korvel::Utf8RunText utf8;
    bool onUtf8 = false;
    size_t units = 0;  // the text's length in UTF-16 units, on either form
};

// Reads and decodes the input `in` (of `size` bytes when it is a regular file, else -1) for
// `engine`, warning about undecodable bytes or refusing them (and a lone surrogate) with
// --strict-input; kOk, or kTrouble with the reason reported.
int ReadInput(const Options& opt, const std::string& name, std::FILE* in, long long size,
              korvel::XmlParserProcess* engine, InputText& input) {
    // A UTF-8 input runs on its bytes when it can (utf8_run_text.h: every character in the
    // Basic Multilingual Plane, nothing undecodable, and a converter whose conditions read
    // UTF-8 alike), so no UTF-16 copy of it is ever made; any other keeps the UTF-16 text.
    // A large regular file is mapped rather than read (mapped_input.h), and every pass over it
    // lets go of what lies behind. GORVA_RUN_UTF16 in the environment keeps every input on
    // UTF-16, and GORVA_RUN_READ reads every input, so that tests can hold the routes against
    // each other; GORVA_RUN_MAP maps every regular file that is not empty, whatever its size,
    // so that they can do so on small files.
    static const bool utf16Always = std::getenv("GORVA_RUN_UTF16") != nullptr;
    static const bool readAlways = std::getenv("GORVA_RUN_READ") != nullptr;
    static const size_t mapFrom = std::getenv("GORVA_RUN_MAP") ? 1 : gorva_run::kMapInputFrom;
    gorva_run::MappedInput& mapped = input.mapped;
    string& text = input.text;
    korvel::Utf8RunText& utf8 = input.utf8;
    bool& onUtf8 = input.onUtf8;
    std::string error;
    gorva_run::Undecodable undecodable;
    bool read;
    if (opt.encoding == korvel::TextEncoding::kUtf8 && !utf16Always) {
        // Three bytes or fewer per UTF-16 unit, so more bytes than this are too many units.
        constexpr size_t kMaxBytes = 3 * (static_cast<size_t>(INT32_MAX) + 1);
        // Standard input is read even when it is a file: its bytes begin where it stands.
        if (!readAlways && in != stdin && size >= 0 && static_cast<size_t>(size) >= mapFrom &&
            mapped.Map(fileno(in))) {
            // As many bytes as the read would take.
            const size_t n = std::min(mapped.size(), kMaxBytes + 1);
            read = true;
            onUtf8 = engine->RunsOnUtf8() &&
                     utf8.AcceptUnowned(mapped.data(), n, &mapped, gorva_run::kMapReleaseEvery);
            if (onUtf8) {
                mapped.StartPass(utf8.data());
                engine->SetTextRelease(&mapped, gorva_run::kMapReleaseEvery);
            } else {
                mapped.StartPass(mapped.data());
                gorva_run::DecodeBytes(std::string_view(mapped.data(), n), opt.encoding, text,
                                       &undecodable, &mapped);
                // Decoded whole: the file is read and done with.
                if (mapped.Changed()) {
                    read = false;
                    error = kInputChanged;
                }
                mapped.Close();
            }
        } else {
            gorva_run::InputBytes bytes;
            read = gorva_run::ReadBytes(in, bytes, error, kMaxBytes);
            if (read) {
                onUtf8 = engine->RunsOnUtf8() && utf8.Accept(bytes.data, bytes.size);
                if (!onUtf8)
                    gorva_run::DecodeBytes(std::string_view(bytes.data.get(), bytes.size),
                                           opt.encoding, text, &undecodable);
            }
        }
    } else {
        // One unit more than a run can take is enough to refuse the input as too large.
        read = gorva_run::ReadText(in, opt.encoding, text, error, &undecodable,
                                   static_cast<size_t>(INT32_MAX), opt.utf16BigEndian);
    }
    if (!read) {
        Report(name + ": cannot read: " + error);
        return kTrouble;
    }
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        Report(name + ": input too large (more than 2^31 UTF-16 units)");
        return kTrouble;
    }
    input.units = onUtf8 ? utf8.UnitCount() : text.size();
    if (undecodable.count > 0) {
        const korvel::RowColumn at = korvel::RowColumnAt(text, undecodable.first);
        const std::string where =
            name + ":" + std::to_string(at.row + 1) + ":" + std::to_string(at.column + 1) + ": ";
        const std::string what = std::to_string(undecodable.count) + " undecodable byte" +
                                 (undecodable.count == 1 ? "" : "s") + " in " +
                                 std::string(gorva_run::EncodingName(opt.encoding));
        if (opt.strictInput) {
            Report(where + "cannot read: " + what + " (the first here; --strict-input)");
            return kTrouble;
        }
        Report(where + "warning: " + what +
               " replaced with U+FFFD (the first here; --strict-input refuses them)");
    }
    // A surrogate without its partner decodes from UTF-16 as it stands; no XML can hold it.
    if (opt.strictInput && !onUtf8)
        if (const size_t lone = korvel::FindLoneSurrogate(text); lone != korvel::string::npos) {
            const korvel::RowColumn at = korvel::RowColumnAt(text, lone);
            char unit[16];
            std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(text[lone]));
            Report(name + ":" + std::to_string(at.row + 1) + ":" + std::to_string(at.column + 1) +
                   ": cannot read: a UTF-16 surrogate without its pair (" + unit +
                   "; --strict-input)");
            return kTrouble;
        }
    return kOk;
}

// Converts one input. `outPath` empty means standard output.
int ConvertInput(const Converter& conv, const Options& opt, const std::string& input,
                 const std::string& outPath, Stage& stage) {
    const std::string name = DisplayName(input);
    stage.doing = "reading the input";
    std::FILE* in = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
    if (!in) {
        Report(name + ": cannot read: " + std::strerror(errno));
        return kTrouble;
    }
    struct InputCloser {
        std::FILE* f;
        ~InputCloser() {
            if (f && f != stdin) std::fclose(f);
        }
    } closer{in};
    long long size = -1;
    struct stat sb;
    if (fstat(fileno(in), &sb) == 0 && S_ISREG(sb.st_mode)) size = sb.st_size;

    stage.doing = "loading the converter";
    korvel::object holder;
    auto* engine = new korvel::XmlParserProcess;
    holder = korvel::object(
        static_cast<korvel::iobject*>(static_cast<korvel::object_base*>(engine)), korvel::adopt);
    korvel::DocumentSettings st;
    korvel::ParserFileError ferr;
    if (!LoadEngine(conv, *engine, st, ferr)) {  // cannot happen: checked in main
        Report(opt.converter + ": cannot load the converter: " + korvel::ParserFileErrorText(ferr));
        return kTrouble;
    }

    stage.doing = "reading the input";
    Progress progress(isatty(STDERR_FILENO) && size > 0, name, size);
    InputText read;
    const int readStatus = ReadInput(opt, name, in, size, engine, read);
    if (closer.f != stdin) std::fclose(closer.f);
    closer.f = nullptr;
    if (readStatus != kOk) return readStatus;
    string& text = read.text;
    korvel::Utf8RunText& utf8 = read.utf8;
    const bool onUtf8 = read.onUtf8;
    gorva_run::MappedInput& mapped = read.mapped;
    const size_t textUnits = read.units;
    engine->nodeLimit = opt.nodeLimit;
    // Only a --timeout raises the flag; without one the engine need not look at it.
    engine->SetCancelFlag(opt.timeout > 0 ? &gTimedOut : nullptr);
    // The progress sink counts bytes on a UTF-8 run.
    progress.SetTextLength(onUtf8 ? utf8.size() : text.size());
    engine->SetProgressSink(progress.units());
    // Recording costs time on every step, so the engine reports steps only when asked to.
    // --explain needs only the furthest failure; --trace streams the path into its file as the
    // steps become final.
    std::unique_ptr<korvel::parserprocess::RunRecorder> recorder;
    std::unique_ptr<TraceWriter> trace;
    if (opt.explain || !opt.tracePath.empty()) {
        using Keep = korvel::parserprocess::RunRecorder::Keep;
        recorder = std::make_unique<korvel::parserprocess::RunRecorder>(
            opt.tracePath.empty() || opt.origins ? Keep::kExplanation : Keep::kPath);
        if (!opt.tracePath.empty()) {
            trace = std::make_unique<TraceWriter>(*engine, conv.parserNames, opt.tracePath);
            if (opt.origins)
                recorder->TrackOrigins(engine);
            else
                recorder->SetPathSink(trace.get());
        }
        engine->SetRunObserver(recorder.get());
    }
    // The XML (xml_output.h) is written while the run goes on where the route allows, so a
    // long run holds only the text and the records of the step in progress. Standard output and
    // outputs written in place (a device, a FIFO) must never see a refused document: on the
    // route that writes before the document is judged, their bytes wait in a temporary file.
    korvel::OutputFile file;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> buffer(nullptr, std::fclose);
    bool buffered = false;
    korvel::XmlOutput xml(*engine, st, opt.pretty, [&]() -> std::FILE* {
        if (buffered) {
            buffer.reset(korvel::TemporaryFile());  // nameless; gone with the process
            return buffer.get();
        }
        if (outPath.empty()) return stdout;
        if (file.Open(outPath)) return file.Stream();
        errno = file.Error();
        return nullptr;
    });
    buffered = xml.WritesBeforeJudging() && (outPath.empty() || WritesInPlace(outPath));
    engine->SetRecordDrain(xml.Drain());
    // --origins: every record passes the origin lines on its way to the drain.
    std::unique_ptr<OriginLines> origins;
    if (opt.origins) {
        origins = std::make_unique<OriginLines>(*recorder, xml.Drain(), *engine, conv.parserNames,
                                                st.documentTag, *trace);
        engine->SetRecordDrain(origins.get());
        // A failed run then still shows the elements it closed before it stopped; it writes
        // no XML either way.
        engine->SetKeepFailedRecords(true);
    }

    stage.doing = "running the converter";
    int position = 0;
    const korvel::RunResult result =
        onUtf8 ? engine->RunUtf8(utf8, &position) : engine->Run(&text, &position);
    // Nothing reads a mapped input after its run but a failure's report, and nothing has been
    // put in place yet: a run over a file that changed meanwhile is not trusted with either.
    if (mapped.data() && mapped.Changed()) {
        Report(name + ": cannot read: " + kInputChanged);
        return kTrouble;
    }
    gorva_run::NoteRunResult(result);
    auto where = [&] {
        // 1-based, and a position past the end is reported at the end.
        const size_t at16 = std::min(static_cast<size_t>(position), textUnits);
        const korvel::RowColumn at =
            onUtf8 ? utf8.RowColumnAt(at16) : korvel::RowColumnAt(text, at16);
        gorva_run::NotePosition(at.row + 1, at.column + 1);
        return name + ":" + std::to_string(at.row + 1) + ":" + std::to_string(at.column + 1) + ": ";
    };
    if (result == korvel::RunResult::kCancelled) {
        // The furthest position the run reached: where a stalled pattern was working.
        Report(where() + "stopped by --timeout after " + FormatSeconds(opt.timeout) +
               " (the run had reached this position)");
        return kTrouble;
    }
    if (origins) origins->TakeAll(engine->Records());  // the records the drain did not get
    if (!opt.tracePath.empty()) {
        stage.doing = "writing the trace";
        if (std::string error; !trace->Finish(error)) {
            Report(opt.tracePath + ": cannot write the trace: " + error);
            return kTrouble;
        }
    }
    if (result != korvel::RunResult::kSuccess) {
        std::string hint;
        if (result == korvel::RunResult::kNodeOverflow)
            hint = " (node limit " + std::to_string(opt.nodeLimit) +
                   "; --node-limit N raises it, --node-limit 0 removes it)";
        std::string explanation;
        if (opt.explain) {
            if (onUtf8) text = utf8.ToUtf16();  // the explanation quotes lines of the text
            explanation = korvel::parserprocess::FormatExplanation(*engine, recorder->Explanation(),
                                                                   text, conv.parserNames);
        }
        if (!explanation.empty() && explanation.back() == '\n') explanation.pop_back();
        Report(where() + korvel::RunResultText(result) + hint +
               (explanation.empty() ? "" : "\n" + explanation));
        return kRunFailed;
    }
    if (static_cast<size_t>(position) < textUnits && !opt.partial) {
        Report(where() +
               "the converter succeeded before the end of the text (--partial accepts this)");
        return kRunFailed;
    }

    // A refused document is located by running the converter once more (xml_refusal.h).
    auto reportRefusal = [&] {
        stage.doing = "locating the refused XML";
        engine->SetTextRelease(nullptr, 0);
        engine->SetKeepFailedRecords(false);
        const korvel::XmlRefusal why = korvel::LocateXmlRefusal(*engine, st, [&] {
            int at = 0;
            return onUtf8 ? engine->RunUtf8(utf8, &at) : engine->Run(&text, &at);
        });
        if (onUtf8 && why.located) text = utf8.ToUtf16();
        const korvel::RefusalMessage m = korvel::XmlRefusalMessage(why, text);
        if (m.row) {
            gorva_run::NotePosition(static_cast<int>(m.row), static_cast<int>(m.column));
            Report(name + ":" + std::to_string(m.row) + ":" + std::to_string(m.column) + ": " +
                   m.text);
        } else {
            Report(name + ": " + m.text);
        }
        return kRunFailed;
    };

    stage.doing = "writing the XML";
    const korvel::XmlOutput::Outcome written = xml.Finish(*engine);
    using Status = korvel::XmlOutput::Status;
    if (written.status != Status::kWritten) file.Abandon();
    switch (written.status) {
        case Status::kWritten:
            break;
        case Status::kTooDeep:
            Report(name + ": --pretty indents documents nested at most " +
                   std::to_string(korvel::kMaxSerializedDepth) + " elements deep; this one nests " +
                   std::to_string(written.depth) + " (without --pretty any depth is written)");
            return kTrouble;
        case Status::kRefused:
            return reportRefusal();
        case Status::kIoError: {
            const std::string why = gorva_run::WriteErrorText(written.error);
            if (written.temporary || buffered)
                Report(name + ": cannot write the XML: temporary file: " + why);
            else if (outPath.empty())
                Report("-: cannot write the XML to standard output: " + why);
            else
                Report(QuoteName(outPath) + ": cannot write: " + why);
            return kTrouble;
        }
    }
    if (buffered) return CopyToOutput(buffer.get(), name, outPath, written.bytes);
    if (outPath.empty()) {
        gorva_run::NoteBytesOut(written.bytes);
        return kOk;
    }
    if (!file.Commit(false)) {
        Report(QuoteName(outPath) + ": cannot write: " + gorva_run::WriteErrorText(file.Error()));
        return kTrouble;
    }
    return kOk;
}

// ConvertInput, with lack of memory reported as itself: what was being done, for which input.
int ConvertOne(const Converter& conv, const Options& opt, const std::string& input,
               const std::string& outPath) {
    Stage stage;
    try {
        return ConvertInput(conv, opt, input, outPath, stage);
    } catch (const std::bad_alloc&) {
        Report(DisplayName(input) + ": out of memory while " + stage.doing);
        return kTrouble;
    }
}

// Loads a project file's bytes into `doc`; false, with the reason reported, when they do not
// load.
bool LoadProjectBytes(const std::string& name, const std::vector<unsigned char>& bytes,
                      document::Document& doc) {
    korvel::MemStreamRead in(bytes.data(), static_cast<int64_t>(bytes.size()));
    document::ProjectFileError error;
    if (document::LoadProject(doc, korvel::FromUtf8(name), in, error)) return true;
    const char* detail =
        error == document::ProjectFileError::kDamaged ? document::ProjectDamageDetail() : nullptr;
    Report(name + ": cannot load the project: " +
           (detail ? detail : document::ProjectFileErrorText(error)));
    return false;
}

// Replaces the bytes of a project file by those of the compiled parser file built from it.
// A project that does not load, or whose check fails, is reported (each problem on its own
// line, then the build failure) and answers kTrouble.
int CompileProject(const std::string& name, std::vector<unsigned char>& bytes,
                   std::vector<std::string>& parserNames) {
    document::Document doc;
    if (!LoadProjectBytes(name, bytes, doc)) return kTrouble;
    document::BuildList parsers;
    document::MessageList messages;
    auto engine = document::Build(&doc, parsers, messages);
    if (!engine) {
        for (const korvel::string& m : messages) Report(name + ": " + korvel::ToUtf8(m));
        Report(name + ": " + korvel::ToUtf8(document::LoadString(document::kStrBuildFailed)));
        return kTrouble;
    }
    // Parsers nothing calls cannot stop a run, but one that never reaches its End is broken.
    for (const korvel::string& w : document::CheckUnreached(&doc, parsers))
        std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), korvel::ToUtf8(w).c_str());
    korvel::MemStreamWrite out;
    if (!korvel::WriteParserFile(out, doc.GetSettings(), document::EngineOf(engine))) {
        Report(name + ": cannot compile the project");
        return kTrouble;
    }
    bytes.assign(out.data(), out.data() + out.size());
    parserNames.clear();
    for (const document::ParserDocRef& p : parsers)
        parserNames.push_back(korvel::ToUtf8(p->GetName()));
    return kOk;
}

// Prints the lint warnings of a project, one line each on standard output; kRunFailed for a
// warning when they count as errors (--lint=error), kTrouble when the project does not load.
int LintProject(const std::string& name, const std::vector<unsigned char>& bytes, bool asErrors) {
    document::Document doc;
    if (!LoadProjectBytes(name, bytes, doc)) return kTrouble;
    const std::vector<document::LintWarning> warnings = document::Lint(&doc);
    for (const document::LintWarning& w : warnings)
        std::printf("%s: warning: %s\n", name.c_str(), document::LintLine(w).c_str());
    return asErrors && !warnings.empty() ? kRunFailed : kOk;
}

// Where each input's XML goes ("" for standard output): -o itself for one input, NAME.xml in
// the -o directory for several (or, with --keep-folders, FOLDERS/NAME.xml under it, the
// input's folders as given, a leading "/" dropped).
std::vector<std::string> OutputPaths(const Options& opt) {
    std::vector<std::string> outs(opt.inputs.size());
    if (opt.output.empty()) return outs;
    if (opt.inputs.size() == 1 && !opt.keepFolders) {
        outs[0] = opt.output;
        return outs;
    }
    for (size_t i = 0; i < opt.inputs.size(); ++i) {
        std::string folders;
        if (opt.keepFolders) {
            const std::string& in = opt.inputs[i];
            const size_t slash = in.find_last_of('/');
            if (slash != std::string::npos) {
                folders = std::filesystem::path(in.substr(0, slash + 1))
                              .lexically_normal()
                              .relative_path()
                              .string();
                if (folders == "./") folders.clear();
            }
        }
        outs[i] = opt.output + "/" + folders + BaseNameWithoutExtension(opt.inputs[i]) + ".xml";
    }
    return outs;
}

// Every file the command would write, for the check against what it reads and each other.
std::vector<gorva_run::OutputUse> AllOutputs(const Options& opt) {
    if (!opt.exportPath.empty()) return {{opt.exportPath, "--export", {}}};
    std::vector<gorva_run::OutputUse> outs;
    if (!opt.samplesDir.empty()) {
        if (!opt.junitPath.empty()) outs.push_back({opt.junitPath, "--junit", {}});
        return outs;
    }
    const std::vector<std::string> paths = OutputPaths(opt);
    for (size_t i = 0; i < paths.size(); ++i)
        outs.push_back({paths[i], "-o", paths.size() > 1 || opt.keepFolders ? opt.inputs[i] : ""});
    if (!opt.tracePath.empty()) outs.push_back({opt.tracePath, "--trace", {}});
    if (!opt.reportPath.empty()) outs.push_back({opt.reportPath, "--report", {}});
    return outs;
}

// Every file the command reads: the converter, the inputs (not for --export, which reads no
// text) and each sample's text and expected XML.
gorva_run::InputFiles AllReads(const Options& opt) {
    gorva_run::InputFiles reads{opt.converter, opt.inputs, {}};
    if (!opt.samplesDir.empty()) {
        std::vector<document::Sample> samples;
        std::string error;  // an unreadable folder is reported when the samples run
        if (document::FindSamples(opt.samplesDir, samples, error))
            for (const document::Sample& s : samples) {
                reads.samples.push_back(s.textPath);
                reads.samples.push_back(s.xmlPath);
            }
    }
    return reads;
}

// Raises gTimedOut once the --timeout has passed, unless stopped first.
class Watchdog {
public:
    explicit Watchdog(double seconds) {
        if (seconds <= 0) return;
        thread_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_);
            if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [this] { return done_; }))
                gTimedOut = true;
        });
    }
    ~Watchdog() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

// The bytes of the converter file; false with the reason reported.
bool ReadConverterBytes(const std::string& path, std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        Report(path + ": cannot load the converter: " + std::strerror(errno));
        return false;
    }
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool err = std::ferror(f);
    std::fclose(f);
    if (err) Report(path + ": cannot load the converter: " + std::strerror(errno));
    return !err;
}

// A project file is checked and built as the workbench's run command does, then handled as the
// compiled parser file the workbench would export from it. (A compiled file with a damaged first
// letter, "gorvaParser", stays a compiled file.)
bool IsProjectFile(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 5 && std::memcmp(bytes.data(), "gorva", 5) == 0 &&
           !(bytes.size() >= 11 && std::memcmp(bytes.data() + 5, "Parser", 6) == 0);
}

// Loads the compiled converter once, for its settings, before any worker does; false with the
// reason reported when it does not load or its document tag is no XML name.
bool CheckConverter(const std::string& path, Converter& conv) {
    korvel::object holder;
    auto* engine = new korvel::XmlParserProcess;
    holder = korvel::object(
        static_cast<korvel::iobject*>(static_cast<korvel::object_base*>(engine)), korvel::adopt);
    korvel::ParserFileError err;
    if (!LoadEngine(conv, *engine, conv.settings, err)) {
        Report(path + ": cannot load the converter: " + korvel::ParserFileErrorText(err));
        return false;
    }
    if (!korvel::IsAcceptedDocumentTag(conv.settings.documentTag)) {
        Report(path + ": the converter's document tag \"" +
               korvel::ToUtf8(conv.settings.documentTag) + "\" is empty or not an XML name");
        return false;
    }
    return true;
}

// --samples: every sample of the folder, with the options that apply to a run.
int RunSamplesOf(const Options& opt, const Converter& conv) {
    gorva_run::SamplesOptions so;
    so.dir = opt.samplesDir;
    so.junitPath = opt.junitPath;
    so.jobs = opt.jobs;
    so.coverage = opt.coverage;
    so.encoding = opt.encoding;
    so.utf16BigEndian = opt.utf16BigEndian;
    so.nodeLimit = opt.nodeLimit;
    so.partial = opt.partial;
    so.pretty = opt.pretty;
    so.strictInput = opt.strictInput;
    so.cancel = &gTimedOut;
    return gorva_run::RunSamples(so, {opt.converter, &conv.bytes, &conv.parserNames});
}

// Makes the -o directory of several inputs (and with --keep-folders the folders under it);
// false with the reason reported.
bool MakeOutputFolders(const Options& opt, const std::vector<std::string>& outs) {
    if (opt.output.empty() || (opt.inputs.size() <= 1 && !opt.keepFolders)) return true;
    struct stat sb;
    if (stat(opt.output.c_str(), &sb) != 0) {
        if (mkdir(opt.output.c_str(), 0755) != 0) {
            Report(QuoteName(opt.output) +
                   ": cannot create the output directory: " + std::strerror(errno));
            return false;
        }
    } else if (!S_ISDIR(sb.st_mode)) {
        Report(QuoteName(opt.output) + ": with several inputs, -o must name a directory");
        return false;
    }
    if (!opt.keepFolders) return true;
    for (const std::string& out : outs) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(out).parent_path();
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            Report(QuoteName(folder.string()) +
                   ": cannot create the output directory: " + ec.message());
            return false;
        }
    }
    return true;
}

// Converts every input into its output, -j of them at a time, each ending with its report
// line; the worst exit status.
int ConvertAll(const Converter& conv, const Options& opt, const std::vector<std::string>& outs,
               gorva_run::ReportFile& report) {
    std::vector<int> results(opt.inputs.size(), kOk);
    std::vector<char> started(opt.inputs.size(), 0);
    std::atomic<size_t> nextInput{0};
    std::atomic<bool> stop{false};  // --fail-fast: an input failed, start no other
    auto worker = [&] {
        for (size_t i; !stop && (i = nextInput.fetch_add(1)) < opt.inputs.size();) {
            started[i] = 1;
            results[i] = report.Convert(opt.inputs[i], outs[i], [&] {
                return ConvertOne(conv, opt, opt.inputs[i], outs[i]);
            });
            if (results[i] != kOk && opt.failFast) stop = true;
        }
    };
    const int jobs = std::min<int>(opt.jobs, static_cast<int>(opt.inputs.size()));
    if (jobs <= 1) {
        worker();
    } else {
        std::vector<std::thread> threads;
        for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
        for (auto& t : threads) t.join();
    }
    for (size_t i = 0; i < opt.inputs.size(); ++i)
        if (!started[i]) report.NotStarted(opt.inputs[i], outs[i]);
    if (!report.ok()) {
        Report(QuoteName(opt.reportPath) + ": cannot write the report: " + report.error());
        return kTrouble;
    }
    return *std::max_element(results.begin(), results.end());
}

int Main(int argc, char** argv, Stage& stage) {
    Options opt;
    switch (const gorva_run::ParsedArgs parsed = gorva_run::ParseArgs(argc, argv, opt);
            parsed.action) {
        case gorva_run::Action::kRun:
            break;
        case gorva_run::Action::kHelp:
            std::fputs(gorva_run::Usage().c_str(), stdout);
            return kOk;
        case gorva_run::Action::kReference:
            std::fputs(gorva_run::ReferencePage().c_str(), stdout);
            return kOk;
        case gorva_run::Action::kVersion:
            std::printf("%s\n", kVersion);
            return kOk;
        case gorva_run::Action::kUsageError:
            Report("gorva-run: " + parsed.error +
                   (opt.converter.empty() && parsed.error == "no converter given"
                        ? "\n" + gorva_run::Usage()
                        : std::string("\nTry 'gorva-run --help' for more information.")));
            return kTrouble;
    }
    korvel::RemoveTemporaryOutputsOnSignal();

    // Before anything is read or run: no output may be a file the command reads, however
    // spelled, nor another output.
    if (const std::string clash = gorva_run::OutputClash(AllOutputs(opt), AllReads(opt));
        !clash.empty()) {
        Report(clash);
        return kTrouble;
    }

    // The --timeout covers waiting for a FIFO's reader too (the report's, the outputs').
    Watchdog watchdog(opt.timeout);
    if (opt.timeout > 0) korvel::OutputFile::SetWaitCancelFlag(&gTimedOut);

    // Started afresh before anything can fail, so that a report left by an earlier run never
    // passes for this one's.
    gorva_run::ReportFile report;
    if (std::string error; !opt.reportPath.empty() && !report.Open(opt.reportPath, error)) {
        Report(QuoteName(opt.reportPath) + ": cannot write the report: " + error);
        return kTrouble;
    }

    // The converter: read once, checked once; workers load their own engines from the bytes.
    stage.doing = "loading the converter";
    stage.name = opt.converter;
    Converter conv;
    if (!ReadConverterBytes(opt.converter, conv.bytes)) return kTrouble;
    korvel::XmlPlatform platform;  // initialised once, before any worker starts
    if (!platform.ok()) {
        Report("gorva-run: the XML library cannot be initialised");
        return kTrouble;
    }
    const bool project = IsProjectFile(conv.bytes);
    if (opt.lint) {
        if (!project) {
            Report(opt.converter + ": --lint needs a project file (.gvr)");
            return kTrouble;
        }
        return LintProject(opt.converter, conv.bytes, opt.lint == 2);
    }
    if (project) {
        if (const int status = CompileProject(opt.converter, conv.bytes, conv.parserNames);
            status != kOk)
            return status;
    } else if (!opt.exportPath.empty()) {
        Report(opt.converter + ": --export needs a project file (.gvr)");
        return kTrouble;
    }
    if (!opt.exportPath.empty()) {
        stage.doing = "writing the compiled parser file";
        std::string error;
        if (!gorva_run::WriteWholeFile(
                opt.exportPath,
                std::string_view(reinterpret_cast<const char*>(conv.bytes.data()),
                                 conv.bytes.size()),
                error)) {
            Report(opt.exportPath + ": cannot write the compiled parser file: " + error);
            return kTrouble;
        }
        return kOk;
    }
    if (!CheckConverter(opt.converter, conv)) return kTrouble;

    if (!opt.samplesDir.empty()) return RunSamplesOf(opt, conv);

    const std::vector<std::string> outs = OutputPaths(opt);
    if (!MakeOutputFolders(opt, outs)) return kTrouble;
    return ConvertAll(conv, opt, outs, report);
}

}  // namespace

int main(int argc, char** argv) {
    Stage stage;
    try {
        return Main(argc, argv, stage);
    } catch (const std::bad_alloc&) {
        Report(stage.name + ": out of memory while " + stage.doing);
        return kTrouble;
    }
}
