// The parser process engine: a set of parsers, each a small graph of nodes joined by links,
// run over a UTF-16 text.
//
// How a run works. `Run` invokes the start parser at position 0. An invocation walks its parser
// from the start node: it fires the node's command (text commands act at once, record commands
// push an output record), then tries the node's links in order; the first link that passes
// decides the next node and the new position, and there is no going back to that choice. A link
// passes when its condition matches, when it has neither condition nor sub-parser, or when the
// sub-parser it calls succeeds at the position. Reaching the end node ends the invocation with
// success; a node none of whose links pass fails it.
//
// Isolation. Every invocation works on its own text stack seeded with a copy of its caller's
// current text, and remembers the depth of the record stack when it began. On success it hands
// its final current text back to the caller; on failure it pops the record stack back to the
// remembered depth and drops its text stack, so a failing sub-parser leaves no trace.
//
// Limits. The depth budget (256) bounds the nesting of invocations: the 257th nested one
// answers kOverflow. The node limit (nodeLimit, 100000) stops loops that make no progress: an
// invocation may pass through at most nodeLimit nodes since its position last advanced (since
// it began, if it never did), else kNodeOverflow. A step advances when its passing link moves
// the invocation's position beyond every position it held before; a sub-parser link that
// returns further on is such a step for its caller, while the sub-parser's own steps count
// against its own invocation only. So a flat converter that loops over every row of a long
// text is never stopped, and a loop that consumes nothing ends after exactly nodeLimit steps
// at the position where it stalled. Counting costs one compare per link step, on the branch
// that already tracks the furthest position. Each
// nesting level costs one frame of `Invoke` (the links are tried inside it, not in a helper
// that recurses), measured at 320 bytes with g++ 12 -O3, so the full budget stays far below
// any thread stack (see the frame-size test).
//
// Reuse. Text stacks are kept per nesting level and their strings keep their capacity between
// invocations; the record log keeps its storage. A long run therefore makes heap calls only
// when a text or the log grows beyond anything seen before (and for the record objects of
// commands that have no compact record form).
//
// Observation. A run can report what it does to an `IRunObserver` (run_recorder.h turns the
// reports into an explanation of a failure and the path of a success). The loop is compiled
// twice, with and without the reports, and `Run` picks one per run: without an observer the
// steps are exactly those of an engine that has never heard of observers. Reports never change
// a result, a record or a position.
//
// UTF-8 runs. gorva-run runs a UTF-8 input on its bytes (RunUtf8) when every character of it
// is one UTF-16 unit and every condition of the graph answers alike on UTF-8 (RunsOnUtf8): the
// same loop, compiled for byte offsets, with the regular expressions in PCRE2's UTF mode (see
// utf8_run_text.h and regular_cond_utf8.cpp for why the answers are the same). Positions are
// byte offsets inside the loop; since bytes and UTF-16 units grow together, every comparison
// of positions (the furthest point, the node limit's progress) answers alike, and a position
// becomes UTF-16 units only where it leaves the engine: the final position, and each report to
// an observer, for which an observed run keeps the UTF-16 position beside the byte offset.
// Records carry UTF-16 texts as ever; a drain may take the start parser's texts as bytes
// (IRecordDrain::FiredUtf8Text). The workbench never runs on bytes.
//
// Robustness. Indices inside the graph (start, end, next, sub-parser, start parser) are checked
// once before a run and on every load, so a damaged compiled file or a half-built engine can
// answer failure but never index outside its arrays.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "runtime/parser_iface.h"
#include "runtime/record_log.h"

namespace korvel {
class RegularParserCond;
class Utf8RunText;
enum class StepOp : uint8_t;  // runtime/command_table.h
}  // namespace korvel

namespace korvel::parserprocess {

struct ParserLink {
    ParserCondHolder condition;  // empty for a link without a condition
    int32_t subParser = -1;      // used only when condition is empty; -1 for none
    int32_t next = 0;            // node index within the same parser
};

struct ParserNode {
    ParserCmdHolder command;  // empty for start, end and plain nodes
    Array<ParserLink> links;  // in the order they are tried
};

struct Parser {
    Array<ParserNode> nodes;
    int32_t start = -1;
    int32_t end = -1;
};

// Why a load failed; `kNone` after a successful one.
enum class LoadError {
    kNone,
    kTruncated,     // a read delivered fewer bytes than the record needs
    kWrongVersion,  // the engine block's version is not 1
    kUnknownClass,  // a command or condition class the factory does not know
    kBadField,      // a command or condition rejected its own fields
    kIndexOutOfRange,
    kBadCount,  // a negative count
};
const char* LoadErrorText(LoadError e) noexcept;

// Receives the records of a run that can no longer be discarded, so that a long run need not
// hold them all: records in the log while the start parser itself is between two steps can
// only disappear if the whole run fails (sub-parsers that pushed them have returned). The
// drain must take what it needs from every record; the engine forgets them afterwards.
class IRecordDrain {
public:
    virtual void Drain(RecordLog& records) = 0;
    // A record the start parser fires while the log holds nothing is final as it fires (only
    // the failure of the whole run could take it back). A drain that answers true here gets
    // such records of the four built-in kinds through Fired, one by one, and the log never
    // holds them. Asked once per run.
    virtual bool TakesRecordsAsFired() const { return false; }
    virtual void Fired(const RecordView& record) {}
    // The same for the commonest kinds, named by the call rather than by a view the drain
    // would switch on. By default they reach Fired.
    virtual void FiredPushTag(std::u16string_view name) {
        Fired(RecordView{RecordKind::kPushTag, name, {}, nullptr});
    }
    virtual void FiredPopTag() { Fired(RecordView{RecordKind::kPopTag, {}, {}, nullptr}); }
    // A text record fired so on a UTF-8 run (RunUtf8), as the run holds it: whole characters
    // of the Basic Multilingual Plane, no surrogate. By default it reaches Fired in UTF-16; a
    // drain that writes UTF-8 may take the bytes as they are.
    virtual void FiredUtf8Text(std::string_view utf8);

protected:
    ~IRecordDrain() = default;
};

// Told how far a run has gone for good: between two steps of the start parser no other
// invocation is active, and no condition the engine runs itself looks at the text before the
// position it tests (a match begins at its position, and look-behinds stop there), so the
// text before the start parser's position is never read again by the run. A holder of a
// large text may then let go of that part. Positions are those of the run's text (bytes on a
// UTF-8 run). Only runs without conditions or commands of other classes report it (those
// work through IParserService and may read the whole text).
class IRunTextRelease {
public:
    virtual void Passed(size_t position) = 0;

protected:
    ~IRunTextRelease() = default;
};

// Receives every step of a run while set on the engine. Indices are those of the engine's
// graph (parser, node within the parser, link within the node in the order links are tried);
// positions are UTF-16 units. Reports nest: a sub-parser's Enter … Leave comes between the
// calling node's AtNode and the report on the calling link.
class IRunObserver {
public:
    // An invocation of `parser` begins at `position`; `callerLink` is the link of the calling
    // node that called it, -1 for the start parser.
    virtual void Enter(int parser, int callerLink, int position) = 0;
    // The running invocation fired `node` at `position`.
    virtual void AtNode(int node, int position) = 0;
    // A link of the current node did not pass: its condition did not match, or the sub-parser
    // it called failed (that invocation's own reports came just before).
    virtual void LinkFailed(int link, int position) = 0;
    // A link of the current node passed, moving the invocation from `from` to `to`.
    virtual void LinkPassed(int link, int from, int to) = 0;
    // The running invocation ends: kSuccess at its end position, or why it failed at the
    // position of its last node (a nesting overflow ends before any node).
    virtual void Leave(RunResult result, int position) = 0;
    // Whether to report the pass of a node whose first link always passes (no condition, no
    // sub-parser: the position stays), and the step onto it. An observer for which such a
    // node changes nothing may answer false; it is asked once per run. It is still told of
    // the last step before the node limit ends an invocation.
    virtual bool WantsPlainPasses() const { return true; }

protected:
    ~IRunObserver() = default;
};

// The current text of an invocation: a growing buffer of `Char` that keeps its storage when
// cleared. Unlike a std::basic_string it has no inline storage, so handing a text from a callee
// to its caller swaps three words and never copies characters, and appending a short piece
// needs no call. The text is followed by a NUL, as a record's view promises.
template <class Char>
class TextBuffer {
public:
    using View = std::basic_string_view<Char>;

    TextBuffer() noexcept = default;
    TextBuffer(TextBuffer&& other) noexcept { swap(other); }
    TextBuffer& operator=(TextBuffer&& other) noexcept {
        swap(other);
        return *this;
    }

    const Char* data() const noexcept { return size_ ? data_.get() : &kNul; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    operator View() const noexcept { return View(data(), size_); }

    void clear() noexcept { size_ = 0; }
    void assign(View text) {
        size_ = 0;
        append(text.data(), text.size());
    }
    [[gnu::always_inline]] void append(const Char* p, size_t n) {
        if (n == 0) return;
        if (size_ + n >= capacity_) Grow(size_ + n + 1);
        Char* const at = data_.get() + size_;
        CopyUnits(at, p, n);
        at[n] = Char();
        size_ += n;
    }
    void swap(TextBuffer& other) noexcept {
        data_.swap(other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    static constexpr Char kNul = Char();
    void Grow(size_t need) {
        const size_t capacity = std::max({need, 2 * capacity_, size_t{32}});
        std::unique_ptr<Char[]> grown(new Char[capacity]);
        if (size_) CopyUnits(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<Char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;  // 0, or more than size_ (room for the NUL)
};

class ParserProcess : public IParserProcess, public IParserService, public virtual object_base {
public:
    // The text buffers of one invocation. The top entry is the current text; there is always at
    // least one entry. Strings above the top keep their capacity for the next push.
    //
    // An invocation starts with a copy of its caller's current text. The copy is made only
    // when the text is first changed in place: until then the bottom entry reads the caller's
    // string, which cannot change meanwhile (the caller and everything below it are suspended
    // while a callee runs). Many invocations clear or replace their text first, or never touch
    // it, and then no copy is made at all.
    //
    // `Text` is the buffer type of the run text: UTF-16 units, or UTF-8 bytes on a UTF-8 run
    // (RunUtf8).
    template <class Text>
    class BasicTextStack {
    public:
        void Reset(const Text* seed) noexcept {
            if (entries_.empty()) entries_.emplace_back();
            depth_ = 1;
            top_ = &entries_[0];
            borrowed_ = seed;
            read_ = seed;
        }
        const Text& Read() const noexcept { return *read_; }
        // The current text, to be changed in place.
        [[gnu::always_inline]] Text& Write() {
            if (read_ != top_) [[unlikely]]
                TakeBorrowed();
            return *top_;
        }
        // The current text, to be overwritten entirely (no copy of a borrowed text).
        Text& Replace() noexcept {
            borrowed_ = depth_ == 1 ? nullptr : borrowed_;
            read_ = top_;
            return *top_;
        }
        void Push() {
            if (static_cast<size_t>(depth_) == entries_.size()) entries_.emplace_back();
            top_ = &entries_[static_cast<size_t>(depth_++)];
            top_->clear();
            read_ = top_;
        }
        void Pop() noexcept {
            if (depth_ <= 1) return;
            top_ = &entries_[static_cast<size_t>(--depth_ - 1)];
            read_ = depth_ == 1 && borrowed_ ? borrowed_ : top_;
        }
        // Makes the final text the caller's current text. An unchanged borrowed text is the
        // caller's already.
        void HandBackTo(BasicTextStack& caller) {
            if (read_ != top_) return;
            caller.Replace().swap(*top_);
            borrowed_ = nullptr;
        }

    private:
        [[gnu::noinline]] void TakeBorrowed() {
            entries_[0].assign(*borrowed_);
            borrowed_ = nullptr;
            read_ = top_;
        }

        // Invariants: top_ is the entry at depth_ - 1; read_ is borrowed_ while the depth is 1
        // and the bottom entry still reads the caller's text, else top_.
        std::vector<Text> entries_;
        Text* top_ = nullptr;
        const Text* read_ = nullptr;
        const Text* borrowed_ = nullptr;  // the bottom entry's text while unchanged
        int depth_ = 0;
    };

    using TextStack = BasicTextStack<TextBuffer<char16_t>>;
    using Utf8TextStack = BasicTextStack<TextBuffer<char>>;

    static constexpr int kDefaultDepthLimit = 256;
    static constexpr int kDefaultNodeLimit = 100000;

    ParserProcess();
    ~ParserProcess() override;

    // IParserProcess
    RunResult Run(const string* text, int* position) override;

    // The same run on the UTF-8 form of a text (see utf8_run_text.h), without its UTF-16 copy:
    // the same result, the same records (their texts in UTF-16, as ever) and *position in
    // UTF-16 units. Observers get every position in UTF-16 units too; only the progress sink
    // gets byte offsets. Only for an engine that RunsOnUtf8 (a run of any other fails at 0).
    RunResult RunUtf8(const Utf8RunText& text, int* position);
    // True when every condition and command of the graph can work on a UTF-8 run text: the
    // built-in commands and regular-expression conditions, each pattern readable in PCRE2's UTF
    // mode with the same meaning (see regular_cond_utf8.cpp). Commands and conditions that
    // work through IParserService see UTF-16 texts, so a graph with any keeps UTF-16.
    bool RunsOnUtf8();
    bool Save(IStreamWrite* stream) override;
    bool Load(IStreamRead* stream) override;

    // IParserService
    void ClearText() override;
    string GetText() override;
    void SetText(const string& text) override;
    void AddText(const string& text) override;
    void PushText() override;
    void PopText() override;
    size_t VisibleLength(const string* text) override;
    void AddTextRange(const string* text, size_t from, size_t count) override;

    // Construction, in the order the build step calls them. Indices of SetNode and SetLink must
    // lie inside the counts set before; out-of-range ones answer false and change nothing.
    void SetParserCount(int n);
    void SetStartParser(int index);
    bool SetParser(int parser, int start, int end, int nodeCount);
    bool SetNode(int parser, int node, const ParserCmdHolder& command, int linkCount);
    bool SetLink(int parser, int node, int link, const ParserCondHolder& condition, int subParser,
                 int next);

    // While set, the furthest position of a run is also stored here (relaxed), so another
    // thread can show progress. Null to stop.
    void SetProgressSink(std::atomic<int>* sink) noexcept { progress_ = sink; }

    // While set, a run checks the flag at every step that tries links (which every cycle of
    // nodes does) and, once it is raised, ends with
    // RunResult::kCancelled (discarding its records as a failed run does). Null to stop.
    void SetCancelFlag(const std::atomic<bool>* flag) noexcept { cancel_ = flag; }

    // While set, records are handed to `drain` whenever the start parser completes a step with
    // at least `threshold` records on the stack (and, to a drain that takes records as they
    // fire, those the start parser fires on an empty stack); after a successful run the stack
    // then holds only the records fired since the last drain. Null to keep every record.
    void SetRecordDrain(IRecordDrain* drain, int threshold = 4096) noexcept {
        drain_ = drain;
        drainThreshold_ = threshold;
    }

    // While set, `release` is told (see IRunTextRelease) each time the start parser's position
    // has moved at least `every` units beyond the position last told. Null to stop.
    void SetTextRelease(IRunTextRelease* release, size_t every) noexcept {
        release_ = release;
        releaseEvery_ = every ? every : 1;
    }

    // While set, a failed run keeps the records its start parser had pushed when it gave up
    // (those of sub-parsers that succeeded on the way included; a failing sub-parser's are
    // dropped as always), so a viewer can show how far the output got. Results, positions and
    // a successful run's records are the same either way.
    void SetKeepFailedRecords(bool keep) noexcept { keepFailedRecords_ = keep; }

    // While set, every step of a run is reported to `observer` (see IRunObserver). Null to
    // stop; a run without an observer does no reporting work at all.
    void SetRunObserver(IRunObserver* observer) noexcept { observer_ = observer; }
    IRunObserver* RunObserver() const noexcept { return observer_; }

    // Why the last Load failed.
    LoadError LastLoadError() const noexcept { return loadError_; }

    int StartParser() const noexcept { return startParser_; }
    const Array<Parser>& Parsers() const noexcept { return parsers_; }
    // The live records of the last run, oldest first.
    RecordLog& Records() noexcept { return records_; }

    // Limits; exposed so tests and tools can shrink them. nodeLimit counts the node steps of
    // one invocation since its position last advanced (see the essay above).
    int depthLimit = kDefaultDepthLimit;
    int nodeLimit = kDefaultNodeLimit;

    void* query_interface(const iid& id) noexcept override;

protected:
    // The factory used by Load; XmlParserProcess points it at itself.
    iface_reference<IParserObjectFactory, IParserObjectFactory_IID> factory_;

private:
    // The graph as a run walks it: flat arrays built from parsers_ before the first run after
    // a change, so that a step touches a few cache lines and the common commands and the
    // regular-expression condition are called directly. The pointers refer to objects that
    // parsers_ holds; every change to parsers_ marks the form stale.
    struct FlatNode {
        // From the command's row in kRuntimeCommands (runtime/command_table.h); kOther for a
        // command of a class without a row.
        StepOp op;
        int32_t firstLink;
        int32_t linkCount;
        // The next node, ahead of this one, when the first link has neither condition nor
        // sub-parser (it always passes, so the others are never tried); null otherwise.
        const FlatNode* plainNextNode;
        // The command's own fields (the row's operands), read when the node fires (so later
        // edits of a command object are seen, as through its interface).
        const string* a;
        union {
            const string* b;      // kAttr
            IParserCmd* command;  // kOther
        };
    };
    struct FlatLink {
        RegularParserCond* regex;  // the condition when it is the built-in one
        IParserCond* cond;         // any other condition
        int32_t subParser;
        const FlatNode* nextNode;  // the walk follows pointers
    };
    struct FlatParser {
        int32_t firstNode;
        // Set once flatNodes_ no longer moves.
        const FlatNode* nodes;      // at firstNode
        const FlatNode* startNode;  // the parser's start and end node
        const FlatNode* endNode;
    };

    // kUtf8: the run text is runUtf8_ and positions are its byte offsets (RunUtf8); kObserve:
    // report every step to observer_. One instance per run, chosen by Run or RunUtf8.
    template <bool kUtf8, bool kObserve>
    RunResult Invoke(int parser, int& position, int& furthest, int budget, int level);
    TextStack& StackAt(int level) {
        return static_cast<size_t>(level) < stacks_.size() ? *stacks_[static_cast<size_t>(level)]
                                                           : GrowStacks(level);
    }
    TextStack& GrowStacks(int level);
    Utf8TextStack& Utf8StackAt(int level) {
        return static_cast<size_t>(level) < utf8Stacks_.size()
                   ? *utf8Stacks_[static_cast<size_t>(level)]
                   : GrowUtf8Stacks(level);
    }
    Utf8TextStack& GrowUtf8Stacks(int level);
    // Checks every index of the graph and builds the flat form; false when an index is out of
    // range.
    bool Flatten();
    static FlatNode FlatStep(IParserCmd* command);
    bool LoadBlock(IStreamRead& s, IParserObjectFactory& f);

    RecordLog records_;
    Array<Parser> parsers_;
    int32_t startParser_ = -1;

    // Run state.
    std::vector<std::unique_ptr<TextStack>> stacks_;  // index = nesting level
    TextStack* current_ = nullptr;
    const string* runText_ = nullptr;
    // UTF-8 runs: their own text stacks, and the UTF-16 form of a text that becomes a record.
    std::vector<std::unique_ptr<Utf8TextStack>> utf8Stacks_;
    Utf8TextStack* utf8Current_ = nullptr;
    const Utf8RunText* runUtf8_ = nullptr;
    string recordText_;
    size_t visible_ = 0;
    int validity_ = -1;  // -1 unknown, 0 invalid, 1 valid (flat form built); reset by changes
    std::vector<FlatParser> flatParsers_;
    std::vector<FlatNode> flatNodes_;
    std::vector<FlatLink> flatLinks_;
    LoadError loadError_ = LoadError::kNone;
    std::atomic<int>* progress_ = nullptr;
    const std::atomic<bool>* cancel_ = nullptr;
    IRecordDrain* drain_ = nullptr;
    IRunObserver* observer_ = nullptr;
    IRunTextRelease* release_ = nullptr;
    size_t releaseEvery_ = 1;
    size_t releaseNext_ = 0;  // the start parser's position at which release_ is told next
    // Some node's command or link's condition works through IParserService (set by Flatten).
    bool hasForeignParts_ = false;
    bool keepFailedRecords_ = false;
    int callerLink_ = -1;      // observed runs: the link whose sub-parser is being invoked
    bool plainPasses_ = true;  // observed runs: the observer's WantsPlainPasses
    // Observed UTF-8 runs: the UTF-16 position where a callee begins and where it ended.
    int entryUnits_ = 0;
    int exitUnits_ = 0;
    int drainThreshold_ = 4096;
};

}  // namespace korvel::parserprocess

namespace korvel {
using parserprocess::ParserProcess;
}
