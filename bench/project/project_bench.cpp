// Saving and loading a large project (1000 parsers of 50 nodes, each node linked to the next,
// every third with a regular-expression link back) against writing and reading the same number
// of bytes raw, through the same kind of file stream. Lint over the same project, the reading
// of patterns lint does, and the cost of the patterns its backtracking rule warns about.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file_stream.h"
#include "project/document.h"
#include "project/lint.h"
#include "project/pattern_shape.h"
#include "runtime/regular_cond.h"

namespace {

using namespace document;

const std::u16string& BenchPath() {
    static const std::u16string path =
        korvel::FromUtf8("/tmp/gorva-project-bench-" + std::to_string(::getpid()) + ".gvr");
    return path;
}

void FillLarge(IDocument& doc) {
    treedata::TreeNodeRef root = doc.GetRoot();
    for (int p = 0; p < 1000; ++p) {
        ParserDocRef parser = ParserDocRef::create<ParserItem>();
        parser->SetName(u"parser" + korvel::FromUtf8(std::to_string(p)), nullptr);
        treedata::TreeNodeRef asTree = parser;
        root->InsertChild(asTree, root->GetChildCount(), nullptr);
        korvel::GraphRef g = parser;
        while (g->GetNodeCount() < 50) {
            ParserNodeRef n = g->NewNode(nullptr);
            NodeProperty prop;
            prop.command = kCmdPushTag;
            prop.tagName = u"element";
            prop.x = 10 * g->GetNodeCount();
            n->SetProperty(prop, nullptr);
        }
        for (int i = 0; i + 1 < 50; ++i) {
            korvel::GraphNodeRef from = g->GetNode(i), to = g->GetNode(i + 1);
            korvel::GraphLinkRef l = from->NewLink(from->GetOutputCount(), to, 0, nullptr);
            if (i % 3 == 0) {
                LinkProperty lp;
                lp.condition = kCondRegex;
                lp.regex = u"[A-Za-z_][A-Za-z0-9_]*";
                ParserLinkRef(l)->SetProperty(lp, nullptr);
            }
        }
    }
}

Document& LargeDoc() {
    static Document* doc = [] {
        auto* d = new Document;
        FillLarge(*d);
        return d;
    }();
    return *doc;
}

int64_t SavedSize() {
    korvel::FileWriter w;
    w.Open(BenchPath().c_str());
    LargeDoc().Save(BenchPath(), &w);
    w.Close();
    korvel::FileReader r;
    r.Open(BenchPath().c_str());
    return r.GetSize();
}

void BM_SaveProject(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        korvel::FileWriter w;
        w.Open(BenchPath().c_str());
        if (!LargeDoc().Save(BenchPath(), &w)) state.SkipWithError("save failed");
        w.Close();
    }
    bytes = SavedSize();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
    const int64_t bytes = SavedSize();
    for (auto _ : state) {
        Document doc;
        korvel::FileReader r;
        r.Open(BenchPath().c_str());
        if (!doc.Load(BenchPath(), &r)) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

void BM_WriteRawSameBytes(benchmark::State& state) {
    const std::vector<char> data(static_cast<size_t>(SavedSize()), 'x');
    for (auto _ : state) {
        korvel::FileWriter w;
        w.Open(BenchPath().c_str());
        w.Write(data.data(), 1, static_cast<int>(data.size()), false);
        w.Close();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_WriteRawSameBytes)->Unit(benchmark::kMillisecond);

void BM_ReadRawSameBytes(benchmark::State& state) {
    const int64_t bytes = SavedSize();
    std::vector<char> data(static_cast<size_t>(bytes));
    for (auto _ : state) {
        korvel::FileReader r;
        r.Open(BenchPath().c_str());
        benchmark::DoNotOptimize(r.Read(data.data(), 1, static_cast<int>(bytes), false));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadRawSameBytes)->Unit(benchmark::kMillisecond);

// Lint over the large project (every rule; 50,000 nodes).
void BM_LintProject(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Lint(&LargeDoc()).size());
}
BENCHMARK(BM_LintProject)->Unit(benchmark::kMillisecond);

// Reading one pattern: syntax, the position automaton and its product with itself.
void BM_ReadPatternShape(benchmark::State& state) {
    static const char16_t* const kPatterns[] = {
        u"[^,\\r\\n\"]*", u"\\s*(?:#[^\\n]*)?(?:\\r?\\n|\\z)", u"(\\w+\\s?)+$",
        u"(?:[A-Za-z_][A-Za-z0-9_]*\\.){0,6}[A-Za-z_][A-Za-z0-9_]*\\("};
    const korvel::string pattern = kPatterns[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(ReadPatternShape(pattern).exponential);
    state.SetLabel(korvel::ToUtf8(pattern));
}
BENCHMARK(BM_ReadPatternShape)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// What the backtracking warning is about: an anchored match attempt on n "a"s, then "bc" (the
// "c" keeps PCRE2 from refusing at once for want of it), with a pattern lint warns about and
// with its unambiguous twin.
void MatchRun(benchmark::State& state, const char16_t* pattern) {
    korvel::Pcre2Anchored matcher(pattern);
    const korvel::string text = korvel::string(static_cast<size_t>(state.range(0)), u'a') + u"bc";
    for (auto _ : state) benchmark::DoNotOptimize(matcher.Match(text.data(), text.size()));
}
void BM_MatchAmbiguous(benchmark::State& state) { MatchRun(state, u"(a|a)+c"); }
void BM_MatchUnambiguous(benchmark::State& state) { MatchRun(state, u"(a|b)+c"); }
BENCHMARK(BM_MatchAmbiguous)->Arg(10)->Arg(14)->Arg(18)->Arg(22)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchUnambiguous)
    ->Arg(10)
    ->Arg(14)
    ->Arg(18)
    ->Arg(22)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
