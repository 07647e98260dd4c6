// The engine against a slow, direct interpretation of the same parser graphs: random graphs and
// texts from fixed seeds; result, position and records must agree. The reference copies its
// state where the engine reuses buffers, shares records and swaps texts, so it checks those
// shortcuts.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "runtime/run_recorder.h"
#include "tests/support/engine_builder.h"
#include "tests/support/random_graphs.h"

using namespace gorva_test;
using namespace gorva_test::random_graph;

namespace {

class Reference {
public:
    Reference(const std::vector<RParser>& ps, int depthLimit, int nodeLimit)
        : ps_(ps), depthLimit_(depthLimit), nodeLimit_(nodeLimit) {
        for (auto* p : kPatterns) m_.push_back(std::make_unique<korvel::Pcre2Anchored>(p));
    }

    int Run(const string& text, int& position, std::vector<std::string>& records) {
        text_ = text.substr(0, text.find(u'\0'));
        recs_.clear();
        string root;
        int pos = 0, furthest = 0;
        const int r = Invoke(0, pos, furthest, depthLimit_, root);
        position = r == 0 ? pos : furthest;
        records = recs_;
        return r;
    }

private:
    int Invoke(int p, int& position, int& furthest, int budget, string& callerText) {
        if (--budget < 0) return 2;
        const size_t mark = recs_.size();
        std::vector<string> stack{callerText};
        const RParser& parser = ps_[static_cast<size_t>(p)];
        int node = parser.start, pos = position, result = 1;
        // Steps since the position last went beyond everything this invocation had reached.
        int idle = 0, high = pos, total = 0;
        for (;;) {
            if (++idle > nodeLimit_) {
                result = 3;
                break;
            }
            if (++total == nodeLimit_ + 1) ++spared_;
            const RNode& n = parser.nodes[static_cast<size_t>(node)];
            Fire(n.cmd, stack);
            int next = -1, reached = pos;
            result = 1;
            for (const RLink& l : n.links) {
                int copy = pos;
                if (l.pattern >= 0) {
                    const string pat = kPatterns[l.pattern];
                    if (!pat.empty()) {
                        const long len = m_[static_cast<size_t>(l.pattern)]->Match(
                            text_.data() + copy, text_.size() - static_cast<size_t>(copy));
                        if (len < 0) continue;
                        if (l.action == 0 || l.action == 1) {
                            if (l.action == 1)
                                stack.back() += text_.substr(static_cast<size_t>(copy),
                                                             static_cast<size_t>(len));
                            copy += static_cast<int>(len);
                        }
                    }
                } else if (l.sub >= 0) {
                    const int r = Invoke(l.sub, copy, furthest, budget, stack.back());
                    if (r == 1) continue;
                    if (r != 0) {
                        result = r;
                        break;
                    }
                }
                next = l.next;
                reached = copy;
                result = 0;
                break;
            }
            if (result != 0) break;
            furthest = std::max(furthest, reached);
            if (reached > high) {
                high = reached;
                idle = 0;
            }
            pos = reached;
            if (next == parser.end) {
                callerText = stack.back();
                position = pos;
                return 0;
            }
            node = next;
        }
        recs_.resize(mark);
        return result;
    }

    void Fire(Kind c, std::vector<string>& stack) {
        switch (c) {
            case kClear:
                stack.back().clear();
                break;
            case kPushTag:
                recs_.push_back("push:t");
                break;
            case kPopTag:
                recs_.push_back("pop");
                break;
            case kSetAttr:
                recs_.push_back("attr:k=v");
                break;
            case kSetAttrText:
                recs_.push_back("attr:n=" + korvel::ToUtf8(stack.back()));
                break;
            case kSetText:
                recs_.push_back("text:" + korvel::ToUtf8(stack.back()));
                break;
            case kPushText:
                stack.emplace_back();
                break;
            case kPopText:
                if (stack.size() > 1) stack.pop_back();
                break;
            default:
                break;
        }
    }

    const std::vector<RParser>& ps_;
    int depthLimit_, nodeLimit_;

public:
    // Invocations that went on past nodeLimit steps in all because they kept advancing.
    int spared_ = 0;

private:
    std::vector<std::unique_ptr<korvel::Pcre2Anchored>> m_;
    string text_;
    std::vector<std::string> recs_;
};

// Everything an explanation says, as one line.
std::string Describe(const korvel::parserprocess::RunExplanation& e) {
    std::string out = std::to_string(static_cast<int>(e.result)) + "@" + std::to_string(e.position);
    for (const auto& f : e.chain) {
        out += " | p" + std::to_string(f.parser) + " c" + std::to_string(f.callerLink) + " e" +
               std::to_string(f.entry) + " n" + std::to_string(f.node) + " @" +
               std::to_string(f.position) + " f" + std::to_string(f.furthest) + ":";
        for (const auto& t : f.tried)
            out += " " + std::to_string(t.link) + "/" +
                   std::to_string(static_cast<int>(t.outcome)) + "/" + std::to_string(t.position);
    }
    return out;
}

std::vector<std::string> Steps(const std::vector<korvel::parserprocess::PathStep>& path) {
    std::vector<std::string> out;
    for (const auto& s : path)
        out.push_back(std::to_string(s.parser) + "." + std::to_string(s.node) + "." +
                      std::to_string(s.link) + " " + std::to_string(s.from) + "-" +
                      std::to_string(s.to) + " d" + std::to_string(s.depth));
    return out;
}

// Collects the steps a recorder hands over.
struct CollectingSink : korvel::parserprocess::IPathSink {
    void Steps(const korvel::parserprocess::PathStep* steps, size_t count) override {
        path.insert(path.end(), steps, steps + count);
    }
    std::vector<korvel::parserprocess::PathStep> path;
};

// One origin per record, every span inside the text and inside its element's, and the spans
// of sibling elements in order without overlap.
void CheckOriginsNest(korvel::XmlParserProcess& g,
                      const std::vector<korvel::parserprocess::RecordOrigin>& origins,
                      size_t textLength, int round, int& checkedElements) {
    const korvel::RecordLog& log = g.Records();
    ASSERT_EQ(origins.size(), static_cast<size_t>(log.depth())) << "round " << round;
    const korvel::parserprocess::OriginIndex index(log, origins);
    const auto& elements = index.Elements();
    std::vector<int> lastChildEnd(elements.size(), -1);
    // Where each element's PopTag fired; -1 for one never closed.
    std::vector<int> popAt(elements.size(), -1);
    {
        std::vector<size_t> open;
        size_t next = 0;
        for (size_t i = 0; i < origins.size(); ++i) {
            const korvel::RecordKind kind = log.At(i).kind;
            if (kind == korvel::RecordKind::kPushTag) {
                open.push_back(next++);
            } else if (kind == korvel::RecordKind::kPopTag && !open.empty()) {
                popAt[open.back()] = origins[i].from;
                open.pop_back();
            }
        }
        checkedElements += static_cast<int>(elements.size());
    }
    int lastTopEnd = -1;
    for (size_t e = 0; e < elements.size(); ++e) {
        const auto& el = elements[e];
        ASSERT_LE(0, el.from) << "round " << round;
        ASSERT_LE(el.from, el.to) << "round " << round;
        ASSERT_LE(static_cast<size_t>(el.to), textLength) << "round " << round;
        int& previous = el.parent < 0 ? lastTopEnd : lastChildEnd[static_cast<size_t>(el.parent)];
        ASSERT_LE(previous, el.from) << "round " << round << " element " << e;
        previous = el.to;
        // The PushTag's own origin runs to its PopTag, inside the element's span.
        ASSERT_LE(el.from, origins[el.record].from) << "round " << round;
        if (popAt[e] >= 0) {
            ASSERT_EQ(origins[el.record].to, popAt[e]) << "round " << round << " element " << e;
        }
        if (el.parent >= 0) {
            const auto& parent = elements[static_cast<size_t>(el.parent)];
            ASSERT_LE(parent.from, el.from) << "round " << round << " element " << e;
            ASSERT_LE(el.to, parent.to) << "round " << round << " element " << e;
        }
    }
    for (const auto& o : origins) {
        ASSERT_LE(0, o.from) << "round " << round;
        ASSERT_LE(o.from, o.to) << "round " << round;
        ASSERT_LE(static_cast<size_t>(o.to), textLength) << "round " << round;
    }
}

}  // namespace

TEST(EngineReference, RandomGraphsAgreeWithTheDirectInterpretation) {
    std::mt19937 rng(4242);
    korvel::parserprocess::RunRecorder explainOnly(
        korvel::parserprocess::RunRecorder::Keep::kExplanation);
    korvel::parserprocess::RunRecorder streaming;
    korvel::parserprocess::RunRecorder counting(korvel::parserprocess::RunRecorder::Keep::kCounts);
    korvel::parserprocess::RunRecorder originsRecorder;
    CollectingSink sink;
    int outcomes[4] = {0, 0, 0, 0};
    int spared = 0;
    int checkedElements = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::vector<RParser> ps = RandomGraph(rng);
        const string text = RandomText(rng);
        // Every other round a node limit below the text length, so that loops which advance
        // and loops which stall are both cut or spared by the limit.
        const int nodeLimit = round % 2 ? 40 : 3;
        Engine g = ToEngine(ps);
        g->depthLimit = 6;
        g->nodeLimit = nodeLimit;
        Reference ref(ps, 6, nodeLimit);
        int pos = -1, refPos = -1;
        std::vector<std::string> refRecords;
        const int r = static_cast<int>(g->Run(&text, &pos));
        const int refR = ref.Run(text, refPos, refRecords);
        ASSERT_EQ(r, refR) << "round " << round;
        ASSERT_EQ(pos, refPos) << "round " << round;
        ASSERT_EQ(RecordLines(*g), refRecords) << "round " << round;
        // Recording every step changes nothing the run answers.
        korvel::parserprocess::RunRecorder recorder;
        g->SetRunObserver(&recorder);
        int observedPos = -1;
        ASSERT_EQ(static_cast<int>(g->Run(&text, &observedPos)), refR) << "round " << round;
        ASSERT_EQ(observedPos, refPos) << "round " << round;
        ASSERT_EQ(RecordLines(*g), refRecords) << "round " << round;
        if (refR == 1) {
            ASSERT_EQ(recorder.Explanation().position, refPos) << "round " << round;
        }
        // A recorder of the explanation alone explains alike; one with a path sink hands over
        // the same path, in order, keeping none of it; one that keeps counts counts alike. The
        // recorders are reused, as their storage is from run to run.
        g->SetRunObserver(&explainOnly);
        g->Run(&text, &observedPos);
        ASSERT_EQ(Describe(explainOnly.Explanation()), Describe(recorder.Explanation()))
            << "round " << round;
        ASSERT_TRUE(explainOnly.Path().empty());
        sink.path.clear();
        streaming.SetPathSink(&sink);
        g->SetRunObserver(&streaming);
        g->Run(&text, &observedPos);
        ASSERT_EQ(Steps(sink.path), Steps(recorder.Path())) << "round " << round;
        ASSERT_TRUE(streaming.Path().empty());
        g->SetRunObserver(&counting);
        g->Run(&text, &observedPos);
        ASSERT_TRUE(counting.PathCounts() == recorder.PathCounts()) << "round " << round;
        ASSERT_EQ(Describe(counting.Explanation()), Describe(recorder.Explanation()));
        ASSERT_EQ(Describe(streaming.Explanation()), Describe(recorder.Explanation()));
        // Origins change nothing either, and every record has one whose span nests as the
        // elements do.
        g->SetKeepFailedRecords(round % 3 == 0);
        g->Run(&text, &observedPos);
        const std::vector<std::string> kept = RecordLines(*g);
        originsRecorder.TrackOrigins(g.e);
        g->SetRunObserver(&originsRecorder);
        ASSERT_EQ(static_cast<int>(g->Run(&text, &observedPos)), refR) << "round " << round;
        ASSERT_EQ(observedPos, refPos) << "round " << round;
        ASSERT_EQ(RecordLines(*g), kept) << "round " << round;
        CheckOriginsNest(*g, originsRecorder.Origins(), text.size(), round, checkedElements);
        g->SetKeepFailedRecords(false);
        ++outcomes[r];
        spared += ref.spared_;
    }
    EXPECT_GT(checkedElements, 300);  // the checks above were not vacuous
    EXPECT_GT(spared, 30);            // the node limit's reset on progress was exercised
    // Every outcome must have been exercised.
    for (int r = 0; r < 4; ++r) EXPECT_GT(outcomes[r], 50) << "result " << r;
}
