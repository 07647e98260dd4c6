#include "runtime/run_recorder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <tuple>

#include "base/kstring.h"
#include "runtime/parser_cmd.h"
#include "runtime/regular_cond.h"

namespace korvel::parserprocess {

// ---- recording

void RunRecorder::StartRun() {
    path_.clear();
    counted_.clear();
    explanation_.result = RunResult::kSuccess;
    explanation_.position = 0;
    explanation_.chain.clear();
    frozen_ = false;
    if (log_) {
        origins_.clear();
        noticed_ = 0;
        closedTags_.clear();
        openTags_.clear();
    }
}

void RunRecorder::Enter(int parser, int callerLink, int position) {
    if (depth_ == 0)
        StartRun();
    else if (log_ && LogMoved())
        Sync(-1);  // the caller's node fired before it called
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_++];
    top_ = &f;
    f.run.parser = parser;
    f.run.callerLink = callerLink;
    f.run.node = -1;
    f.run.entry = f.run.position = f.run.furthest = position;
    f.run.tried.clear();
    f.run.firstStep = path_.size();
    if (log_) {
        f.nodes = nodes_.data() + firstNode_[static_cast<size_t>(parser)];
        f.heldFirst = f.heldEnd = noticed_;
        // The sub-parser's text starts as its caller's.
        if (depth_ > 1) {
            f.collectFrom = (&f - 1)->collectFrom;
            f.collectTo = (&f - 1)->collectTo;
        } else {
            f.collectFrom = f.collectTo = -1;
        }
    }
    calleeFailed_ = false;
}

// The reports that come with every step (AtNode, LinkPassed) check for records to notice first
// and hand that work to a function they end with; the common work follows inline, for both.

void RunRecorder::AtNode(int node, int position) {
    if (log_ && LogMoved()) return AtNodeAfterRecords(node, position);
    MoveTo(node, position);
}

// Records no report has noticed yet were fired by the previous node.
void RunRecorder::AtNodeAfterRecords(int node, int position) {
    Sync(-1);
    top_->heldFirst = top_->heldEnd;
    MoveTo(node, position);
}

inline void RunRecorder::MoveTo(int node, int position) {
    Frame& f = *top_;
    if (log_ && (f.nodes[node].flags & kClearsText)) f.collectFrom = f.collectTo = -1;
    f.run.node = node;
    f.run.position = position;
    f.run.tried.clear();
    calleeFailed_ = false;
}

void RunRecorder::LinkFailed(int link, int position) {
    if (log_ && LogMoved()) Sync(-1);
    RunFrame& f = top_->run;
    if (calleeFailed_)
        f.tried.push_back(TriedLink{link, LinkOutcome::kCallFailed, calleeFurthest_});
    else
        f.tried.push_back(TriedLink{link, LinkOutcome::kNoMatch, position});
    calleeFailed_ = false;
}

void RunRecorder::LinkPassed(int link, int from, int to) {
    if (log_ && LogMoved()) return PassedAfterRecords(link, from, to);
    Passed(link, from, to);
}

// The node's records are noticed now, with the link that passed.
void RunRecorder::PassedAfterRecords(int link, int from, int to) {
    Sync(link);
    Passed(link, from, to);
}

// What every recording notes of a passing link is the furthest point; the rest (origins,
// collected text, the path) is kept apart, so that an explanation alone (--explain) pays a few
// instructions per report rather than a full frame.
inline void RunRecorder::Passed(int link, int from, int to) {
    Frame& f = *top_;
    f.run.furthest = std::max(f.run.furthest, to);
    calleeFailed_ = false;
    if (log_ || keepPath_) KeepPassed(f, link, from, to);
}

void RunRecorder::KeepPassed(Frame& f, int link, int from, int to) {
    if (log_) {
        if (f.heldEnd != f.heldFirst) {
            for (size_t i = f.heldFirst, end = std::min(f.heldEnd, noticed_); i < end; ++i)
                origins_[i].link = link;
            f.heldFirst = f.heldEnd;
        }
        if (to > from && linkAdds_[static_cast<size_t>(f.nodes[f.run.node].firstLink + link)]) {
            if (f.collectFrom < 0) f.collectFrom = from;
            f.collectTo = to;
        }
    }
    if (!keepPath_) return;
    path_.push_back(PathStep{f.run.parser, f.run.node, link, from, to, static_cast<int>(depth_)});
    // A step of the start parser ends every call it made: everything so far is final.
    if (flushes_ && depth_ == 1) FlushPath();
}

void RunRecorder::FlushPath() {
    if (countOnly_)
        for (const PathStep& s : path_) ++counted_[{s.parser, s.node, s.link}];
    else if (!path_.empty())
        sink_->Steps(path_.data(), path_.size());
    path_.clear();
}

void RunRecorder::Leave(RunResult result, int) {
    Frame& f = *top_;
    if (log_) {
        if (LogMoved()) Sync(-1);
        // A sub-parser that succeeded hands its text back to its caller.
        if (result == RunResult::kSuccess && depth_ > 1) {
            (&f - 1)->collectFrom = f.collectFrom;
            (&f - 1)->collectTo = f.collectTo;
        }
    }
    const bool failed = result != RunResult::kSuccess;
    if (failed) {
        if (result != RunResult::kCancelled && !frozen_) Explain(result);
        // A failed sub-parser leaves no steps; the start parser's are kept to show how far it
        // got.
        if (depth_ > 1) path_.resize(f.run.firstStep);
    }
    const int furthest = f.run.furthest;
    calleeFailed_ = failed;
    calleeFurthest_ = furthest;
    if (--depth_ > 0) {
        top_ = &f - 1;
        top_->run.furthest = std::max(top_->run.furthest, furthest);
    } else {
        top_ = nullptr;
        if (flushes_) FlushPath();
    }
}

// The running invocation fails: its chain becomes the explanation when it got at least as far
// as the one kept.
void RunRecorder::Explain(RunResult result) {
    const RunFrame& f = top_->run;
    const bool fatal = result != RunResult::kFailed;
    if (fatal || explanation_.result == RunResult::kSuccess ||
        f.position >= explanation_.position) {
        explanation_.result = result;
        explanation_.position = f.position;
        // Assigned over the previous copy, whose frames keep their storage.
        std::vector<RunFrame>& chain = explanation_.chain;
        chain.resize(depth_);
        for (size_t i = 0; i < depth_; ++i) chain[i] = stack_[i].run;
        // Every frame but the last was calling the next one when the copy was made.
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i].tried.push_back(
                TriedLink{chain[i + 1].callerLink, LinkOutcome::kCalling, chain[i + 1].entry});
    }
    frozen_ = fatal;  // set once: nothing after an overflow is recorded
}

void RunRecorder::TrackOrigins(ParserProcess* engine) {
    log_ = engine ? &engine->Records() : nullptr;
    origins_.clear();
    noticed_ = 0;
    closedTags_.clear();
    openTags_.clear();
    firstNode_.clear();
    nodes_.clear();
    linkAdds_.clear();
    if (!engine) return;
    const Array<Parser>& ps = engine->Parsers();
    for (int p = 0; p < ps.count(); ++p) {
        firstNode_.push_back(static_cast<int>(nodes_.size()));
        for (int n = 0; n < ps[p].nodes.count(); ++n) {
            const ParserNode& node = ps[p].nodes[n];
            IParserCmd* c = node.command.get();
            uint8_t flags = 0;
            // A new text (pushed or popped) is not the one collected so far either.
            if (dynamic_cast<ClearTextParserCmd*>(c) || dynamic_cast<PushTextParserCmd*>(c) ||
                dynamic_cast<PopTextParserCmd*>(c))
                flags |= kClearsText;
            if (dynamic_cast<SetAttrTextParserCmd*>(c)) flags |= kAttrFromText;
            nodes_.push_back(NodeInfo{flags, static_cast<int32_t>(linkAdds_.size())});
            for (int l = 0; l < node.links.count(); ++l) {
                auto* re = dynamic_cast<RegularParserCond*>(node.links[l].condition.get());
                linkAdds_.push_back(re && re->textAction == RegularParserCond::kAdvanceAndAdd);
            }
        }
    }
}

void RunRecorder::DropOrigins(size_t depth) {
    // Records dropped with a failing sub-parser: undo them newest first, reopening the
    // elements their PopTags had closed.
    while (noticed_ > depth) {
        const int i = static_cast<int>(--noticed_);
        if (!closedTags_.empty() && closedTags_.back().pop == i) {
            const int push = closedTags_.back().push;
            origins_[static_cast<size_t>(push)].to = origins_[static_cast<size_t>(push)].from;
            openTags_.push_back(push);
            closedTags_.pop_back();
        } else if (!openTags_.empty() && openTags_.back() == i) {
            openTags_.pop_back();
        }
    }
    origins_.resize(depth);
}

void RunRecorder::Sync(int link) {
    const size_t depth = static_cast<size_t>(log_->depth());
    if (noticed_ > depth) DropOrigins(depth);
    if (noticed_ == depth) return;
    // New records: fired by the running invocation's current node.
    Frame& f = *top_;
    if (link < 0) {
        if (f.heldEnd == f.heldFirst) f.heldFirst = noticed_;
        f.heldEnd = depth;
    }
    // The origins are built from scalars, not copied from a prepared one: copying a struct
    // just written field by field would read it back as one wide load over narrow stores,
    // which stalls store forwarding on every record.
    const int parser = f.run.parser, node = f.run.node, at = f.run.position;
    int textFrom = at, textTo = at;
    if (f.collectFrom >= 0) {
        textFrom = f.collectFrom;
        textTo = f.collectTo;
    }
    const bool attrFromText = node >= 0 && (f.nodes[node].flags & kAttrFromText);
    for (size_t i = noticed_; i < depth; ++i) {
        const RecordKind kind = log_->At(i).kind;
        const bool fromText =
            kind == RecordKind::kText || (kind == RecordKind::kAttr && attrFromText);
        origins_.push_back(
            RecordOrigin{parser, node, link, fromText ? textFrom : at, fromText ? textTo : at});
        if (kind == RecordKind::kPushTag) {
            openTags_.push_back(static_cast<int>(i));
        } else if (kind == RecordKind::kPopTag && !openTags_.empty()) {
            const int push = openTags_.back();
            openTags_.pop_back();
            origins_[static_cast<size_t>(push)].to = at;
            closedTags_.push_back(ClosedTag{static_cast<int>(i), push});
        }
    }
    noticed_ = depth;
}

void RunRecorder::ForgetOrigins() noexcept {
    origins_.clear();
    noticed_ = 0;
    closedTags_.clear();
    openTags_.clear();
    for (size_t i = 0; i < depth_; ++i) stack_[i].heldFirst = stack_[i].heldEnd = 0;
}

void OriginDrain::Drain(RecordLog& records) {
    TakeAll(records);
    recorder_.ForgetOrigins();
    if (inner_) inner_->Drain(records);
}

void OriginDrain::TakeAll(const RecordLog& records) {
    recorder_.SyncOrigins();
    const std::vector<RecordOrigin>& origins = recorder_.Origins();
    for (size_t i = 0; i < origins.size(); ++i) Take(records.At(i), origins[i]);
}

OriginIndex::OriginIndex(const RecordLog& log, const std::vector<RecordOrigin>& origins)
    : origins_(origins) {
    int open = -1;  // the innermost element not yet closed
    // An element holds what its records cover: the span of its content grows it.
    auto grow = [this](int e, int from, int to) {
        Element& el = elements_[static_cast<size_t>(e)];
        el.from = std::min(el.from, from);
        el.to = std::max(el.to, to);
    };
    auto close = [&] {
        const Element& el = elements_[static_cast<size_t>(open)];
        if (el.parent >= 0) grow(el.parent, el.from, el.to);
        open = el.parent;
    };
    const size_t n = std::min(static_cast<size_t>(log.depth()), origins.size());
    for (size_t i = 0; i < n; ++i) {
        const RecordKind kind = log.At(i).kind;
        const RecordOrigin& o = origins[i];
        if (kind == RecordKind::kPushTag) {
            elements_.push_back(Element{i, o.from, o.from, open});
            open = static_cast<int>(elements_.size() - 1);
        } else if (open >= 0) {
            grow(open, o.from, kind == RecordKind::kPopTag ? o.from : o.to);
            if (kind == RecordKind::kPopTag) close();
        }
    }
    // Elements never closed (a failed run's kept records) end with their content.
    while (open >= 0) close();
}

int OriginIndex::InnermostAt(int position) const {
    // The last element that begins at or before the position, then out to the first that
    // holds it: an element between it and that ancestor ends before the position.
    auto it = std::upper_bound(elements_.begin(), elements_.end(), position,
                               [](int p, const Element& e) { return p < e.from; });
    if (it == elements_.begin()) return -1;
    int e = static_cast<int>(it - elements_.begin()) - 1;
    while (e >= 0 && !(elements_[static_cast<size_t>(e)].from <= position &&
                       position < elements_[static_cast<size_t>(e)].to))
        e = elements_[static_cast<size_t>(e)].parent;
    return e;
}

std::vector<size_t> OriginIndex::RecordsOf(int parser, int node) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < origins_.size(); ++i)
        if (origins_[i].parser == parser && origins_[i].node == node) out.push_back(i);
    return out;
}

std::vector<PathCount> RunRecorder::PathCounts() const {
    std::map<std::tuple<int, int, int>, int> counts = counted_;
    for (const PathStep& s : path_) ++counts[{s.parser, s.node, s.link}];
    std::vector<PathCount> out;
    out.reserve(counts.size());
    for (const auto& [key, n] : counts)
        out.push_back(PathCount{std::get<0>(key), std::get<1>(key), std::get<2>(key), n});
    return out;
}

// ---- describing

namespace {

// One line of text: control characters become escapes so that a pattern or a tag name never
// breaks the layout.
std::string OneLine(const string& s) {
    std::string out;
    for (char c : ToUtf8(s)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

const ParserNode* NodeAt(const ParserProcess& engine, int parser, int node) {
    const Array<Parser>& ps = engine.Parsers();
    if (parser < 0 || parser >= ps.count()) return nullptr;
    const Parser& p = ps[parser];
    if (node < 0 || node >= p.nodes.count()) return nullptr;
    return &p.nodes[node];
}

std::string RowColumnText(std::u16string_view text, int position) {
    const RowColumn at = RowColumnAt(text, std::min(static_cast<size_t>(position), text.size()));
    return std::to_string(at.row + 1) + ":" + std::to_string(at.column + 1);
}

}  // namespace

std::string ParserName(const std::vector<std::string>& names, int parser) {
    if (parser >= 0 && static_cast<size_t>(parser) < names.size() &&
        !names[static_cast<size_t>(parser)].empty())
        return names[static_cast<size_t>(parser)];
    return "#" + std::to_string(parser);
}

std::string DescribeNode(const ParserProcess& engine, int parser, int node) {
    const ParserNode* n = NodeAt(engine, parser, node);
    IParserCmd* c = n ? n->command.get() : nullptr;
    if (!c) return "node " + std::to_string(node);
    std::string text = c->Name();
    string argument;
    if (c->Argument(argument)) text += " " + OneLine(argument);
    return text;
}

std::string DescribeLink(const ParserProcess& engine, int parser, int node, int link,
                         const std::vector<std::string>& names, const LinkWords& words) {
    const ParserNode* n = NodeAt(engine, parser, node);
    if (!n || link < 0 || link >= n->links.count()) return "link " + std::to_string(link + 1);
    const ParserLink& l = n->links[link];
    if (IParserCond* c = l.condition.get()) {
        if (auto* re = dynamic_cast<RegularParserCond*>(c))
            return "/" + OneLine(re->Pattern()) + "/";
        return "condition";
    }
    if (l.subParser >= 0) return words.call + ParserName(names, l.subParser);
    return words.always;
}

std::string FormatExplanation(const ParserProcess& engine, const RunExplanation& e,
                              std::u16string_view text, const std::vector<std::string>& names) {
    if (e.result == RunResult::kSuccess || e.chain.empty()) return {};
    std::string out;
    // The line of the text with a caret under the column.
    const size_t at = std::min(static_cast<size_t>(e.position), text.size());
    const size_t begin = text.rfind(u'\n', at == 0 ? std::u16string_view::npos : at - 1);
    const size_t lineStart = at == 0 || begin == std::u16string_view::npos ? 0 : begin + 1;
    size_t lineEnd = text.find(u'\n', lineStart);
    if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
    std::u16string_view line = text.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    // Tabs stay tabs in the caret line, so the caret stays under its unit in a terminal.
    std::string pad;
    for (size_t i = lineStart; i < at && i < lineStart + line.size(); ++i)
        pad += text[i] == u'\t' ? '\t' : ' ';
    for (size_t i = lineStart + line.size(); i < at; ++i) pad += ' ';
    std::string shown;
    for (char16_t c : line) shown += ToUtf8(std::u16string_view(&c, 1));
    // The caret counts UTF-16 units, as the column does; a wide character shifts it.
    out += "  " + shown + "\n  " + pad + "^\n";

    for (size_t i = e.chain.size(); i-- > 0;) {
        const RunFrame& f = e.chain[i];
        out += "  in parser " + ParserName(names, f.parser);
        if (i == 0)
            out += " (the start parser)\n";
        else
            out += " (called from " + ParserName(names, e.chain[i - 1].parser) + " at " +
                   RowColumnText(text, f.entry) + ")\n";
        if (f.node < 0) {
            out += "    nesting overflow: too many nested invocations\n";
            continue;
        }
        // "at node PushTag row (#2) at 3:1"; "at node #2 at 3:1" for a node without a command.
        const std::string what = DescribeNode(engine, f.parser, f.node);
        out += "    at node ";
        out += what.rfind("node ", 0) == 0 ? "#" + std::to_string(f.node)
                                           : what + " (#" + std::to_string(f.node) + ")";
        out += " at " + RowColumnText(text, f.position) + "\n";
        if (i + 1 == e.chain.size() && e.result == RunResult::kNodeOverflow)
            out += "    node overflow: the node limit was reached without advancing\n";
        if (i + 1 == e.chain.size() && f.tried.empty() && e.result == RunResult::kFailed)
            out += "    the node has no links\n";
        for (const TriedLink& t : f.tried) {
            out += "      " + std::to_string(t.link + 1) + ": " +
                   DescribeLink(engine, f.parser, f.node, t.link, names);
            switch (t.outcome) {
                case LinkOutcome::kNoMatch:
                    out += " did not match\n";
                    break;
                case LinkOutcome::kCallFailed:
                    out += " failed at " + RowColumnText(text, t.position) + "\n";
                    break;
                case LinkOutcome::kCalling:
                    out += " (above)\n";
                    break;
            }
        }
    }
    return out;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static const char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

PathJsonFormatter::PathJsonFormatter(const ParserProcess& engine,
                                     const std::vector<std::string>& names)
    : engine_(engine), names_(names) {
    const Array<Parser>& ps = engine.Parsers();
    for (int p = 0; p < ps.count(); ++p) {
        firstOfParser_.push_back(firstOfNode_.size());
        for (int n = 0; n < ps[p].nodes.count(); ++n) {
            firstOfNode_.push_back(prefix_.size());
            for (int l = 0; l < ps[p].nodes[n].links.count(); ++l) {
                std::string line;
                AppendPrefix(PathStep{p, n, l, 0, 0, 0}, line);
                longestPrefix_ = std::max(longestPrefix_, line.size());
                prefix_.push_back(std::move(line));
            }
        }
    }
    firstOfParser_.push_back(firstOfNode_.size());
    firstOfNode_.push_back(prefix_.size());
}

void PathJsonFormatter::AppendPrefix(const PathStep& s, std::string& out) const {
    const ParserNode* n = NodeAt(engine_, s.parser, s.node);
    const ParserLink* l =
        n && s.link >= 0 && s.link < n->links.count() ? &n->links[s.link] : nullptr;
    std::string command = DescribeNode(engine_, s.parser, s.node);
    if (command.rfind("node ", 0) == 0) command.clear();
    // The raw UTF-8 of names and patterns, escaped only as JSON needs.
    std::string cond;
    if (l && l->condition) {
        if (auto* re = dynamic_cast<RegularParserCond*>(l->condition.get()))
            cond = "/" + ToUtf8(re->Pattern()) + "/";
        else
            cond = "condition";
    } else if (l && l->subParser >= 0) {
        cond = "call " + ParserName(names_, l->subParser);
    }
    out += "{\"parser\":" + std::to_string(s.parser) +
           ",\"name\":" + JsonString(ParserName(names_, s.parser)) +
           ",\"node\":" + std::to_string(s.node) + ",\"command\":" + JsonString(command) +
           ",\"link\":" + std::to_string(s.link + 1) + ",\"condition\":" + JsonString(cond) +
           ",\"start\":";
}

const std::string* PathJsonFormatter::PrefixOf(const PathStep& s) const noexcept {
    const size_t parsers = firstOfParser_.size() - 1;
    if (s.parser < 0 || static_cast<size_t>(s.parser) >= parsers || s.node < 0 ||
        static_cast<size_t>(s.node) >= firstOfParser_[s.parser + 1] - firstOfParser_[s.parser])
        return nullptr;
    const size_t node = firstOfParser_[s.parser] + static_cast<size_t>(s.node);
    if (s.link < 0 || static_cast<size_t>(s.link) >= firstOfNode_[node + 1] - firstOfNode_[node])
        return nullptr;
    return &prefix_[firstOfNode_[node] + static_cast<size_t>(s.link)];
}

// The numbers through to_chars: a trace has millions of lines, and printf's parsing of its
// format would cost more than the rest of the line.
char* PathJsonFormatter::AppendTail(const PathStep& s, char* p) noexcept {
    p = std::to_chars(p, p + 11, s.from).ptr;
    std::memcpy(p, ",\"end\":", 7);
    p = std::to_chars(p + 7, p + 18, s.to).ptr;
    std::memcpy(p, ",\"depth\":", 9);
    p += 9;
    if (s.depth >= 0 && s.depth < 10)  // nearly always: one digit without a call
        *p++ = static_cast<char>('0' + s.depth);
    else
        p = std::to_chars(p, p + 11, s.depth).ptr;
    *p++ = '}';
    *p++ = '\n';
    return p;
}

void PathJsonFormatter::Append(const PathStep& s, std::string& out) const {
    // The prefix made for the link, unless the step lies outside the graph.
    if (const std::string* prefix = PrefixOf(s))
        out += *prefix;
    else
        AppendPrefix(s, out);
    char tail[kLongestTail];
    out.append(tail, static_cast<size_t>(AppendTail(s, tail) - tail));
}

char* PathJsonFormatter::AppendInGraph(const PathStep& s, char* out) const {
    const std::string* prefix = PrefixOf(s);
    if (!prefix) return nullptr;
    std::memcpy(out, prefix->data(), prefix->size());
    return AppendTail(s, out + prefix->size());
}

std::string PathAsJsonLines(const ParserProcess& engine, const std::vector<PathStep>& path,
                            const std::vector<std::string>& names) {
    const PathJsonFormatter format(engine, names);
    std::string out;
    for (const PathStep& s : path) format.Append(s, out);
    return out;
}

}  // namespace korvel::parserprocess
