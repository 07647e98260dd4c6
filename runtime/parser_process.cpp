#include "runtime/parser_process.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/stream_io.h"
#include "runtime/command_table.h"
#include "runtime/parser_cmd.h"
#include "runtime/regular_cond.h"
#include "runtime/utf8_run_text.h"

namespace korvel {

const char* RunResultText(RunResult result) noexcept {
    switch (result) {
        case RunResult::kSuccess:
            return "success";
        case RunResult::kFailed:
            return "conversion failed: no link of the converter passes here";
        case RunResult::kOverflow:
            return "nesting overflow: more than 256 nested parser invocations";
        case RunResult::kNodeOverflow:
            return "node overflow: one parser invocation passed more nodes than the limit without "
                   "advancing in the text";
        case RunResult::kCancelled:
            return "cancelled";
    }
    return "unknown run result";
}

}  // namespace korvel

namespace korvel::parserprocess {

void IRecordDrain::FiredUtf8Text(std::string_view utf8) {
    string text(utf8.size(), u'\0');
    text.resize(Utf8RunText::ToUtf16(utf8.data(), utf8.size(), text.data()));
    Fired(RecordView{RecordKind::kText, {}, text, nullptr});
}

const char* LoadErrorText(LoadError e) noexcept {
    switch (e) {
        case LoadError::kNone:
            return "no error";
        case LoadError::kTruncated:
            return "truncated";
        case LoadError::kWrongVersion:
            return "wrong engine version";
        case LoadError::kUnknownClass:
            return "unknown command or condition class";
        case LoadError::kBadField:
            return "truncated or damaged command or condition fields";
        case LoadError::kIndexOutOfRange:
            return "index out of range";
        case LoadError::kBadCount:
            return "negative count";
    }
    return "unknown error";
}

ParserProcess::ParserProcess() {
    static const TextBuffer<char16_t> kEmpty;
    TextStack& root = StackAt(0);
    root.Reset(&kEmpty);
    current_ = &root;
}

ParserProcess::~ParserProcess() = default;

void* ParserProcess::query_interface(const iid& id) noexcept {
    if (id == IParserProcess_IID::get()) return static_cast<IParserProcess*>(this);
    if (id == IParserService_IID::get()) return static_cast<IParserService*>(this);
    return object_base::query_interface(id);
}

ParserProcess::TextStack& ParserProcess::GrowStacks(int level) {
    while (stacks_.size() <= static_cast<size_t>(level))
        stacks_.push_back(std::make_unique<TextStack>());
    return *stacks_[static_cast<size_t>(level)];
}

ParserProcess::Utf8TextStack& ParserProcess::GrowUtf8Stacks(int level) {
    while (utf8Stacks_.size() <= static_cast<size_t>(level))
        utf8Stacks_.push_back(std::make_unique<Utf8TextStack>());
    return *utf8Stacks_[static_cast<size_t>(level)];
}

namespace {

// Index of the first NUL unit in s[0, n), or n. Runs once per run over the whole text, eight
// units at a time where SSE2 is there (always, on x86-64).
size_t FirstNul(const char16_t* s, size_t n) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
        if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    for (; i < n; ++i)
        if (s[i] == u'\0') return i;
    return n;
}

}  // namespace

// ---- construction

void ParserProcess::SetParserCount(int n) {
    parsers_.set_count(n);
    validity_ = -1;
}

void ParserProcess::SetStartParser(int index) {
    startParser_ = index;
    validity_ = -1;
}

bool ParserProcess::SetParser(int parser, int start, int end, int nodeCount) {
    if (parser < 0 || parser >= parsers_.count()) return false;
    if (start < 0 || end < 0 || start > nodeCount - 1 || end > nodeCount - 1) return false;
    Parser& p = parsers_[parser];
    p.start = start;
    p.end = end;
    p.nodes.set_count(nodeCount);
    validity_ = -1;
    return true;
}

bool ParserProcess::SetNode(int parser, int node, const ParserCmdHolder& command, int linkCount) {
    if (parser < 0 || parser >= parsers_.count()) return false;
    Parser& p = parsers_[parser];
    if (node < 0 || node >= p.nodes.count()) return false;
    ParserNode& n = p.nodes[node];
    n.command = command;
    if (linkCount != n.links.count()) n.links.set_count(linkCount);
    validity_ = -1;
    return true;
}

bool ParserProcess::SetLink(int parser, int node, int link, const ParserCondHolder& condition,
                            int subParser, int next) {
    if (parser < 0 || parser >= parsers_.count()) return false;
    Parser& p = parsers_[parser];
    if (node < 0 || node >= p.nodes.count()) return false;
    ParserNode& n = p.nodes[node];
    if (link < 0 || link >= n.links.count()) return false;
    ParserLink& l = n.links[link];
    l.condition = condition;
    l.subParser = subParser;
    l.next = next;
    validity_ = -1;
    return true;
}

// A command runs as its class's row says (runtime/command_table.h). The row is that of the
// exact class, so a class derived from a built-in one still runs through its own Execute.
ParserProcess::FlatNode ParserProcess::FlatStep(IParserCmd* c) {
    FlatNode f{StepOp::kNone, 0, 0, nullptr, nullptr, {}};
    if (!c) return f;
    const RuntimeCommand* row = FindRuntimeCommand(*c);
    f.op = row ? row->op : StepOp::kOther;
    if (f.op == StepOp::kOther) {
        f.command = c;
    } else {
        f.a = row->field(*c, 0);
        f.b = row->field(*c, 1);
    }
    return f;
}

bool ParserProcess::Flatten() {
    flatParsers_.clear();
    flatNodes_.clear();
    flatLinks_.clear();
    hasForeignParts_ = false;
    const int parserCount = parsers_.count();
    for (const Parser& p : parsers_) {
        const int nodeCount = p.nodes.count();
        if (p.start < 0 || p.start >= nodeCount || p.end < 0 || p.end >= nodeCount) return false;
        flatParsers_.push_back(
            FlatParser{static_cast<int32_t>(flatNodes_.size()), nullptr, nullptr, nullptr});
        for (const ParserNode& n : p.nodes) {
            flatNodes_.push_back(FlatStep(n.command.get()));
            if (flatNodes_.back().op == StepOp::kOther) hasForeignParts_ = true;
            flatNodes_.back().firstLink = static_cast<int32_t>(flatLinks_.size());
            flatNodes_.back().linkCount = n.links.count();
            for (const ParserLink& l : n.links) {
                if (l.next < 0 || l.next >= nodeCount) return false;
                if (l.subParser < -1 || l.subParser >= parserCount) return false;
                // As for commands, only the exact class is matched inline.
                IParserCond* cond = l.condition.get();
                auto* regex = cond && typeid(*cond) == typeid(RegularParserCond)
                                  ? static_cast<RegularParserCond*>(cond)
                                  : nullptr;
                if (cond && !regex) hasForeignParts_ = true;
                flatLinks_.push_back(FlatLink{regex, regex ? nullptr : cond, l.subParser, nullptr});
            }
        }
    }
    // The walk goes from node to node by pointer; flatNodes_ no longer moves.
    for (int p = 0; p < parserCount; ++p) {
        const Parser& from = parsers_[p];
        FlatParser& fp = flatParsers_[static_cast<size_t>(p)];
        FlatNode* const nodes = flatNodes_.data() + fp.firstNode;
        fp.nodes = nodes;
        fp.startNode = nodes + from.start;
        fp.endNode = nodes + from.end;
        for (int i = 0; i < from.nodes.count(); ++i) {
            const auto& links = from.nodes[i].links;
            FlatNode& n = nodes[i];
            // A first link with neither condition nor sub-parser always passes, so the others
            // are never tried: the walk moves on at once. Forward only: every cycle of nodes
            // goes back (or to itself) somewhere, and that plain link is taken as a link,
            // where the cancel flag is read, so that a cycle of plain nodes under a limit of
            // billions of steps stays cancellable.
            const bool plain = links.count() > 0 && !links[0].condition && links[0].subParser < 0;
            n.plainNextNode = plain && links[0].next > i ? nodes + links[0].next : nullptr;
            for (int l = 0; l < links.count(); ++l)
                flatLinks_[static_cast<size_t>(n.firstLink + l)].nextNode = nodes + links[l].next;
        }
    }
    return true;
}

// ---- running

RunResult ParserProcess::Run(const string* text, int* position) {
    static const string kNoText;
    static const TextBuffer<char16_t> kEmpty;
    records_.Clear();
    runText_ = text ? text : &kNoText;
    visible_ = std::min<size_t>(FirstNul(runText_->data(), runText_->size()), INT_MAX);

    TextStack& root = StackAt(0);
    root.Reset(&kEmpty);
    current_ = &root;
    releaseNext_ = releaseEvery_;

    if (validity_ < 0) validity_ = Flatten() ? 1 : 0;
    int pos = 0, furthest = 0;
    RunResult result;
    if (validity_ == 0 || startParser_ < 0 || startParser_ >= parsers_.count())
        result = RunResult::kFailed;
    else if (observer_) {
        callerLink_ = -1;
        plainPasses_ = observer_->WantsPlainPasses();
        result = Invoke<false, true>(startParser_, pos, furthest, depthLimit, 1);
    } else
        result = Invoke<false, false>(startParser_, pos, furthest, depthLimit, 1);
    if (position) *position = result == RunResult::kSuccess ? pos : furthest;
    return result;
}

bool ParserProcess::RunsOnUtf8() {
    if (validity_ < 0) validity_ = Flatten() ? 1 : 0;
    if (validity_ == 0) return true;  // fails at 0 on either form
    if (hasForeignParts_) return false;
    for (const FlatLink& l : flatLinks_)
        if (l.regex && !l.regex->PrepareUtf8()) return false;
    return true;
}

RunResult ParserProcess::RunUtf8(const Utf8RunText& text, int* position) {
    static const TextBuffer<char> kEmpty;
    records_.Clear();
    runUtf8_ = &text;
    Utf8TextStack& root = Utf8StackAt(0);
    root.Reset(&kEmpty);
    utf8Current_ = &root;
    releaseNext_ = releaseEvery_;

    int pos = 0, furthest = 0;
    RunResult result;
    if (!RunsOnUtf8() || validity_ == 0 || startParser_ < 0 || startParser_ >= parsers_.count())
        result = RunResult::kFailed;
    else if (observer_) {
        callerLink_ = -1;
        plainPasses_ = observer_->WantsPlainPasses();
        entryUnits_ = 0;
        result = Invoke<true, true>(startParser_, pos, furthest, depthLimit, 1);
    } else
        result = Invoke<true, false>(startParser_, pos, furthest, depthLimit, 1);
    if (position)
        *position = static_cast<int>(
            text.Units(static_cast<size_t>(result == RunResult::kSuccess ? pos : furthest)));
    runUtf8_ = nullptr;
    return result;
}

// One invocation of one parser. Kept as a single function (links are tried inline) so that a
// nesting level costs exactly one frame; see the header. With kObserve every step is also
// reported; the reports read the state and never change it.
template <bool kUtf8, bool kObserve>
RunResult ParserProcess::Invoke(int parserIndex, int& position, int& furthest, int budget,
                                int level) {
    IRunObserver* const observer = kObserve ? observer_ : nullptr;
    [[maybe_unused]] const bool plainPasses = plainPasses_;
    // Observers count in UTF-16 units. An observed UTF-8 run keeps the UTF-16 position beside
    // the byte offset (upos beside pos, ucopy beside copy): it counts the characters of each
    // match and takes a callee's from exitUnits_, as the callee takes its own from
    // entryUnits_. `units(bytes, units)` is what a report gives.
    [[maybe_unused]] int upos = 0;
    if constexpr (kUtf8 && kObserve) upos = entryUnits_;
    [[maybe_unused]] auto units = [](int bytes, int units16) {
        if constexpr (kUtf8)
            return units16;
        else
            return bytes;
    };
    if constexpr (kObserve) {
        // The caller names its calling link in callerLink_ rather than in an argument, so the
        // plain instance keeps its signature and frame.
        observer->Enter(parserIndex, callerLink_, units(position, upos));
        callerLink_ = -1;
    }
    if (--budget < 0) {
        if constexpr (kObserve) observer->Leave(RunResult::kOverflow, units(position, upos));
        return RunResult::kOverflow;
    }
    const int recordDepth = records_.depth();
    using Stack = std::conditional_t<kUtf8, Utf8TextStack, TextStack>;
    Stack*& current = [this]() -> Stack*& {
        if constexpr (kUtf8)
            return utf8Current_;
        else
            return current_;
    }();
    Stack* const caller = current;
    Stack& own = [&]() -> Stack& {
        if constexpr (kUtf8)
            return Utf8StackAt(level);
        else
            return StackAt(level);
    }();
    own.Reset(&caller->Read());
    current = &own;
    // A UTF-8 run's records get the UTF-16 form of the current text.
    [[maybe_unused]] auto recordText = [&]() -> std::u16string_view {
        if constexpr (kUtf8) {
            // recordText_ only grows, so converting never clears what it holds first; the
            // text is NUL-terminated, as a record's view promises.
            const TextBuffer<char>& t = own.Read();
            if (recordText_.size() <= t.size()) recordText_.resize(t.size() + 1);
            const size_t n = Utf8RunText::ToUtf16(t.data(), t.size(), recordText_.data());
            recordText_[n] = u'\0';
            return {recordText_.data(), n};
        } else {
            return std::u16string_view(own.Read());
        }
    };

    const FlatParser& parser = flatParsers_[static_cast<size_t>(parserIndex)];
    const FlatNode* const nodes = parser.nodes;
    const bool drainHere = level == 1 && drain_;
    IRecordDrain* const fired = drainHere && drain_->TakesRecordsAsFired() ? drain_ : nullptr;
    // Members the loop reads on every step, in registers: nothing changes them during a run.
    const FlatLink* const links = flatLinks_.data();
    const auto* const runText = [this] {
        if constexpr (kUtf8)
            return runUtf8_->data();
        else
            return runText_->data();
    }();
    [[maybe_unused]] const string* const runText16 = runText_;
    const size_t visible = kUtf8 ? runUtf8_->size() : visible_;
    const std::atomic<bool>* const cancel = cancel_;
    const FlatNode* const end = parser.endNode;
    const FlatNode* node = parser.startNode;
    int pos = position;
    // The node limit counts the steps since this invocation's position last went beyond every
    // position it had held before (its own furthest point, `mark`): a loop that consumes
    // nothing ends after nodeLimit steps, one that keeps consuming is never stopped. Built-in
    // conditions never move backwards, so for them every advance counts.
    int mark = pos;
    RunResult result = RunResult::kFailed;
    // An observer that declines the passes of plain nodes is not told of their steps either
    // (nothing it keeps changes there, as no link of theirs fails), but for the last step
    // before the node limit ends the invocation, which it then learns of as ever.
    [[maybe_unused]] const FlatNode* untold = nullptr;
    for (int steps = nodeLimit - 1;; --steps) {
        if (steps < 0) {
            if constexpr (kObserve) {
                if (untold) observer->AtNode(static_cast<int>(untold - nodes), units(pos, upos));
            }
            result = RunResult::kNodeOverflow;
            break;
        }
        const FlatNode& n = *node;
        if constexpr (kObserve) {
            if (plainPasses || !n.plainNextNode) {
                observer->AtNode(static_cast<int>(node - nodes), units(pos, upos));
                untold = nullptr;
            } else {
                untold = node;
            }
        }
        // Plain nodes are common (a converter's joins and loops): a predicted branch passes
        // them by rather than the command switch's indirect jump.
        if (n.op != StepOp::kNone) {
            switch (n.op) {
                case StepOp::kNone:
                    break;
                case StepOp::kPushTag:
                    if (fired && records_.depth() == 0)
                        fired->FiredPushTag(*n.a);
                    else
                        records_.PushTag(*n.a);
                    break;
                case StepOp::kPopTag:
                    if (fired && records_.depth() == 0)
                        fired->FiredPopTag();
                    else
                        records_.PopTag();
                    break;
                case StepOp::kAttr:
                    if (fired && records_.depth() == 0)
                        fired->Fired(RecordView{RecordKind::kAttr, *n.a, *n.b, nullptr});
                    else
                        records_.Attr(*n.a, *n.b);
                    break;
                case StepOp::kAttrText:
                    if (fired && records_.depth() == 0)
                        fired->Fired(RecordView{RecordKind::kAttr, *n.a, recordText(), nullptr});
                    else
                        records_.Attr(*n.a, recordText());
                    break;
                case StepOp::kText:
                    if (fired && records_.depth() == 0) {
                        if constexpr (kUtf8)
                            fired->FiredUtf8Text(own.Read());
                        else
                            fired->Fired(RecordView{RecordKind::kText, {}, own.Read(), nullptr});
                    } else
                        records_.Text(recordText());
                    break;
                case StepOp::kClearText:
                    own.Replace().clear();
                    break;
                case StepOp::kPushText:
                    own.Push();
                    break;
                case StepOp::kPopText:
                    own.Pop();
                    break;
                case StepOp::kOther:
                    // Never in a UTF-8 run (RunsOnUtf8): the command works on UTF-16 texts.
                    if constexpr (!kUtf8) {
                        object record;
                        n.command->Execute(this, record);
                        if (record) records_.PushObject(std::move(record));
                    }
                    break;
            }
        }

        // A node whose first link always passes moves on at once: the position does not
        // change, so neither the furthest position nor the drain has anything to do.
        const FlatNode* next = n.plainNextNode;
        if constexpr (kObserve) {
            if (next && plainPasses) observer->LinkPassed(0, units(pos, upos), units(pos, upos));
        }
        if (!next) {
            // Cancelling is looked at where links are tried, which every cycle does (see
            // Flatten).
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                result = RunResult::kCancelled;
                break;
            }
            int reached = pos;
            [[maybe_unused]] int ureached = upos;
            result = RunResult::kFailed;
            const FlatLink* link = links + n.firstLink;
            for (const FlatLink* const last = link + n.linkCount; link != last; ++link) {
                int copy = pos;
                [[maybe_unused]] int ucopy = upos;
                if (RegularParserCond* re = link->regex) {
                    size_t from, to;
                    bool matched;
                    if constexpr (kUtf8)
                        matched = re->MatchVisibleUtf8(runText, visible, static_cast<size_t>(pos),
                                                       &from, &to);
                    else
                        matched = re->MatchVisible(*runText16, visible, static_cast<size_t>(pos),
                                                   &from, &to);
                    if (!matched) {
                        if constexpr (kObserve)
                            observer->LinkFailed(static_cast<int>(link - (links + n.firstLink)),
                                                 units(pos, upos));
                        continue;
                    }
                    const int32_t action = re->textAction;
                    if (action == RegularParserCond::kAdvance ||
                        action == RegularParserCond::kAdvanceAndAdd) {
                        if constexpr (kUtf8) {
                            // The position moves on by as many characters as were matched:
                            // as many bytes, unless \K moved the match's start past
                            // characters of another length.
                            if (from == 0 && !kObserve) {
                                copy += static_cast<int>(to);
                            } else {
                                const size_t chars =
                                    Utf8RunText::CountChars(runText + pos + from, to - from);
                                copy += static_cast<int>(
                                    from == 0 ? to : Utf8RunText::CharBytes(runText + pos, chars));
                                if constexpr (kObserve) ucopy += static_cast<int>(chars);
                            }
                        } else {
                            copy += static_cast<int>(to - from);
                        }
                        if (action == RegularParserCond::kAdvanceAndAdd && to > from)
                            own.Write().append(runText + pos + from, to - from);
                    }
                } else if (link->cond) {
                    // Never in a UTF-8 run (RunsOnUtf8): the condition reads UTF-16 texts.
                    if (kUtf8 || !link->cond->Test(this, runText_, &copy)) {
                        if constexpr (kObserve)
                            observer->LinkFailed(static_cast<int>(link - (links + n.firstLink)),
                                                 units(pos, upos));
                        continue;
                    }
                } else if (link->subParser >= 0) {
                    if constexpr (kObserve)
                        callerLink_ = static_cast<int>(link - (links + n.firstLink));
                    if constexpr (kUtf8 && kObserve) entryUnits_ = upos;
                    const RunResult r =
                        Invoke<kUtf8, kObserve>(link->subParser, copy, furthest, budget, level + 1);
                    if constexpr (kUtf8 && kObserve) ucopy = exitUnits_;
                    if (r == RunResult::kFailed) {
                        if constexpr (kObserve)
                            observer->LinkFailed(static_cast<int>(link - (links + n.firstLink)),
                                                 units(pos, upos));
                        continue;
                    }
                    if (r != RunResult::kSuccess) {
                        result = r;  // an overflow ends the whole run
                        break;
                    }
                }
                next = link->nextNode;
                reached = copy;
                if constexpr (kUtf8 && kObserve) ureached = ucopy;
                result = RunResult::kSuccess;
                if constexpr (kObserve)
                    observer->LinkPassed(static_cast<int>(link - (links + n.firstLink)),
                                         units(pos, upos), units(copy, ucopy));
                break;
            }
            if (result != RunResult::kSuccess) break;

            // furthest >= mark: every position this invocation held was its entry position or
            // one a passing link reached, all counted in furthest already. So only a new mark
            // can be a new furthest point.
            if (reached > mark) {
                mark = reached;
                steps = nodeLimit;  // the next node is the first of a fresh count
                if (reached > furthest) {
                    furthest = reached;
                    if (progress_) progress_->store(reached, std::memory_order_relaxed);
                }
            }
            pos = reached;
            if constexpr (kUtf8 && kObserve) upos = ureached;
            if (level == 1) {
                if (drainHere && records_.depth() >= drainThreshold_) {
                    drain_->Drain(records_);
                    records_.Clear();  // the start invocation began with an empty log
                }
                if (release_ && static_cast<size_t>(pos) >= releaseNext_ && !hasForeignParts_) {
                    release_->Passed(static_cast<size_t>(pos));
                    releaseNext_ = static_cast<size_t>(pos) + releaseEvery_;
                }
            }
        }
        if (next == end) {
            // Hand the final current text back; own's entries are dead from here on.
            own.HandBackTo(*caller);
            current = caller;
            position = pos;
            if constexpr (kUtf8 && kObserve) exitUnits_ = upos;
            if constexpr (kObserve) observer->Leave(RunResult::kSuccess, units(pos, upos));
            return RunResult::kSuccess;
        }
        node = next;
    }
    if (level > 1 || !keepFailedRecords_) records_.PopTo(recordDepth);
    current = caller;
    if constexpr (kObserve) observer->Leave(result, units(pos, upos));
    return result;
}

template RunResult ParserProcess::Invoke<false, false>(int, int&, int&, int, int);
template RunResult ParserProcess::Invoke<false, true>(int, int&, int&, int, int);
template RunResult ParserProcess::Invoke<true, false>(int, int&, int&, int, int);
template RunResult ParserProcess::Invoke<true, true>(int, int&, int&, int, int);

// ---- service

void ParserProcess::ClearText() { current_->Replace().clear(); }
string ParserProcess::GetText() { return string(std::u16string_view(current_->Read())); }
void ParserProcess::SetText(const string& text) { current_->Replace().assign(text); }
void ParserProcess::AddText(const string& text) {
    current_->Write().append(text.data(), text.size());
}
void ParserProcess::PushText() { current_->Push(); }
void ParserProcess::PopText() { current_->Pop(); }

size_t ParserProcess::VisibleLength(const string* text) {
    if (text == runText_) return visible_;
    if (!text) return 0;
    const size_t nul = text->find(u'\0');
    return nul == string::npos ? text->size() : nul;
}

void ParserProcess::AddTextRange(const string* text, size_t from, size_t count) {
    // As std::u16string::append(*text, from, count) answers a range beyond the text.
    if (from > text->size()) throw std::out_of_range("ParserProcess::AddTextRange");
    current_->Write().append(text->data() + from, std::min(count, text->size() - from));
}

// ---- persistence

namespace {

bool WriteClassId(IStreamWrite& s, const iid& id) {
    return WriteUInt32(s, id.w0) && WriteUInt32(s, id.w1) && WriteUInt32(s, id.w2) &&
           WriteUInt32(s, id.w3);
}

bool ReadClassId(IStreamRead& s, iid& id) {
    uint32_t w[4];
    if (s.Read(w, 4, 4, false) != 4) return false;
    id = iid{w[0], w[1], w[2], w[3]};
    return true;
}

constexpr iid kNoClass{0, 0, 0, 0};

// Counts come from the file; storage grows with what was actually read, so a damaged count
// cannot make the loader reserve more than a bounded amount up front.
constexpr int kMaxReserve = 1024;

}  // namespace

bool ParserProcess::Save(IStreamWrite* stream) {
    if (!stream) return false;
    IStreamWrite& s = *stream;
    if (!WriteInt32(s, 1) || !WriteInt32(s, startParser_) || !WriteInt32(s, parsers_.count()))
        return false;
    for (const Parser& p : parsers_) {
        if (!WriteInt32(s, p.start) || !WriteInt32(s, p.end) || !WriteInt32(s, p.nodes.count()))
            return false;
        for (const ParserNode& n : p.nodes) {
            if (n.command) {
                iid id;
                n.command->GetClassId(id);
                if (!WriteClassId(s, id) || !n.command->Save(&s)) return false;
            } else if (!WriteClassId(s, kNoClass)) {
                return false;
            }
            if (!WriteInt32(s, n.links.count())) return false;
            for (const ParserLink& l : n.links) {
                if (!WriteInt32(s, l.subParser) || !WriteInt32(s, l.next)) return false;
                if (l.condition) {
                    iid id;
                    l.condition->GetClassId(id);
                    if (!WriteClassId(s, id) || !l.condition->Save(&s)) return false;
                } else if (!WriteClassId(s, kNoClass)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool ParserProcess::Load(IStreamRead* stream) {
    records_.Clear();
    parsers_.clear();
    startParser_ = -1;
    validity_ = -1;
    loadError_ = LoadError::kNone;
    auto factory = factory_.lock();
    bool ok = stream && factory && LoadBlock(*stream, *factory.get());
    if (!ok) {
        if (loadError_ == LoadError::kNone) loadError_ = LoadError::kTruncated;
        // A failed load leaves an empty engine, which runs to failure at position 0.
        parsers_.clear();
        startParser_ = -1;
    }
    validity_ = -1;
    return ok;
}

bool ParserProcess::LoadBlock(IStreamRead& s, IParserObjectFactory& factory) {
    auto fail = [this](LoadError e) {
        loadError_ = e;
        return false;
    };
    int32_t version, start, parserCount;
    if (!ReadInt32(s, version)) return fail(LoadError::kTruncated);
    if (version != 1) return fail(LoadError::kWrongVersion);
    if (!ReadInt32(s, start) || !ReadInt32(s, parserCount)) return fail(LoadError::kTruncated);
    if (parserCount < 0) return fail(LoadError::kBadCount);
    if (start < -1 || start >= parserCount) return fail(LoadError::kIndexOutOfRange);

    std::vector<Parser> parsers;
    parsers.reserve(static_cast<size_t>(std::min(parserCount, kMaxReserve)));
    std::vector<ParserNode> nodes;
    std::vector<ParserLink> links;
    for (int32_t pi = 0; pi < parserCount; ++pi) {
        Parser& p = parsers.emplace_back();
        int32_t nodeCount;
        if (!ReadInt32(s, p.start) || !ReadInt32(s, p.end) || !ReadInt32(s, nodeCount))
            return fail(LoadError::kTruncated);
        if (nodeCount < 0) return fail(LoadError::kBadCount);
        if (p.start < 0 || p.start >= nodeCount || p.end < 0 || p.end >= nodeCount)
            return fail(LoadError::kIndexOutOfRange);
        nodes.clear();
        nodes.reserve(static_cast<size_t>(std::min(nodeCount, kMaxReserve)));
        for (int32_t ni = 0; ni < nodeCount; ++ni) {
            ParserNode& n = nodes.emplace_back();
            iid id;
            if (!ReadClassId(s, id)) return fail(LoadError::kTruncated);
            if (id != kNoClass) {
                n.command = factory.CreateCmd(id);
                if (!n.command) return fail(LoadError::kUnknownClass);
                if (!n.command->Load(&s)) return fail(LoadError::kBadField);
            }
            int32_t linkCount;
            if (!ReadInt32(s, linkCount)) return fail(LoadError::kTruncated);
            if (linkCount < 0) return fail(LoadError::kBadCount);
            links.clear();
            links.reserve(static_cast<size_t>(std::min(linkCount, kMaxReserve)));
            for (int32_t li = 0; li < linkCount; ++li) {
                ParserLink& l = links.emplace_back();
                if (!ReadInt32(s, l.subParser) || !ReadInt32(s, l.next) || !ReadClassId(s, id))
                    return fail(LoadError::kTruncated);
                if (l.next < 0 || l.next >= nodeCount || l.subParser < -1 ||
                    l.subParser >= parserCount)
                    return fail(LoadError::kIndexOutOfRange);
                if (id != kNoClass) {
                    l.condition = factory.CreateCond(id);
                    if (!l.condition) return fail(LoadError::kUnknownClass);
                    if (!l.condition->Load(&s)) return fail(LoadError::kBadField);
                }
            }
            n.links.set_count(linkCount);
            for (int32_t li = 0; li < linkCount; ++li) n.links[li] = std::move(links[li]);
        }
        p.nodes.set_count(nodeCount);
        for (int32_t ni = 0; ni < nodeCount; ++ni) p.nodes[ni] = std::move(nodes[ni]);
    }
    parsers_.set_count(parserCount);
    for (int32_t pi = 0; pi < parserCount; ++pi) parsers_[pi] = std::move(parsers[pi]);
    startParser_ = start;
    return true;
}

}  // namespace korvel::parserprocess
