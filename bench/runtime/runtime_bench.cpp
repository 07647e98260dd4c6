// Runtime throughput: the engine on CSV-like and log-like texts against plain tokenising
// loops (PCRE2-16 JIT and boost::wregex) over the same patterns, and XML generation of 1M
// records against building the same tree directly with Xerces-C. Ratios are printed by
// bench/runtime/run_benchmarks.sh, from the least time of the repetitions (the machine is
// shared; the least time is the one least disturbed).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/regex.hpp>
#include <map>
#include <memory>
#include <random>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "bench_inputs.h"
#include "runtime/run_recorder.h"
#include "runtime/xml_writer.h"

using namespace gorva_bench;
using korvel::string;

namespace {

struct Input {
    std::string utf8;
    string text;
};

// Generated once per (format, size); the texts are large.
const Input& GetInput(char format, size_t mb) {
    static std::map<std::pair<char, size_t>, std::unique_ptr<Input>> cache;
    auto& slot = cache[{format, mb}];
    if (!slot) {
        slot = std::make_unique<Input>();
        slot->utf8 = format == 'c' ? CsvText(mb << 20) : LogText(mb << 20);
        slot->text = korvel::FromUtf8(slot->utf8);
    }
    return *slot;
}

// Counts and discards drained records: the engine's own cost, as gorva-run sees it before the
// spill file.
class CountingDrain : public korvel::parserprocess::IRecordDrain {
public:
    void Drain(korvel::RecordLog& records) override { count += records.depth(); }
    long long count = 0;
};

void EngineRun(benchmark::State& state, char format) {
    const size_t mb = static_cast<size_t>(state.range(0));
    const Input& in = GetInput(format, mb);
    gorva_test::Engine g = format == 'c' ? CsvConverter() : LogConverter();
    CountingDrain drain;
    g->SetRecordDrain(&drain);
    // One invocation of the start parser walks every row under the default node limit: every
    // row advances, so the limit (which counts steps without progress) never stops it.
    for (auto _ : state) {
        int pos = 0;
        const korvel::RunResult r = g->Run(&in.text, &pos);
        if (r != korvel::RunResult::kSuccess || static_cast<size_t>(pos) != in.text.size())
            state.SkipWithError("run failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.utf8.size()));
    state.counters["records"] = static_cast<double>(drain.count) / state.iterations();
}

// The same run with every step recorded, as gorva-run --explain and --trace run it.
void EngineRunRecorded(benchmark::State& state, char format) {
    const size_t mb = static_cast<size_t>(state.range(0));
    const Input& in = GetInput(format, mb);
    gorva_test::Engine g = format == 'c' ? CsvConverter() : LogConverter();
    CountingDrain drain;
    g->SetRecordDrain(&drain);
    korvel::parserprocess::RunRecorder recorder;
    g->SetRunObserver(&recorder);
    for (auto _ : state) {
        int pos = 0;
        const korvel::RunResult r = g->Run(&in.text, &pos);
        if (r != korvel::RunResult::kSuccess || static_cast<size_t>(pos) != in.text.size())
            state.SkipWithError("run failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.utf8.size()));
    state.counters["steps"] = static_cast<double>(recorder.Path().size());
}

// The workbench's runs: every record kept (for the XML tree), the recorder reused from run to
// run as the workbench reuses it, with or without recording the whole path (Keep::kPath, no
// sink) and every record's origin. A first run outside the timing grows the storage both keep.
void WorkbenchRun(benchmark::State& state, char format, bool recorded) {
    const Input& in = GetInput(format, static_cast<size_t>(state.range(0)));
    gorva_test::Engine g = format == 'c' ? CsvConverter() : LogConverter();
    using korvel::parserprocess::RunRecorder;
    RunRecorder recorder(RunRecorder::Keep::kPath);
    if (recorded) {
        recorder.TrackOrigins(g.e);
        g->SetRunObserver(&recorder);
    }
    int pos = 0;
    g->Run(&in.text, &pos);
    for (auto _ : state) {
        const korvel::RunResult r = g->Run(&in.text, &pos);
        if (r != korvel::RunResult::kSuccess || static_cast<size_t>(pos) != in.text.size())
            state.SkipWithError("run failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.utf8.size()));
    state.counters["records"] = g->Records().depth();
}
void WorkbenchPlain(benchmark::State& state, char format) { WorkbenchRun(state, format, false); }
void WorkbenchRecorded(benchmark::State& state, char format) { WorkbenchRun(state, format, true); }

// From a caret position to the innermost element holding it, on the records of a 1 MB CSV
// text: one lookup per iteration, at positions spread over the text.
void OriginLookup(benchmark::State& state) {
    const Input& in = GetInput('c', 1);
    gorva_test::Engine g = CsvConverter();
    korvel::parserprocess::RunRecorder recorder;
    recorder.TrackOrigins(g.e);
    g->SetRunObserver(&recorder);
    int pos = 0;
    if (g->Run(&in.text, &pos) != korvel::RunResult::kSuccess) state.SkipWithError("run failed");
    const korvel::parserprocess::OriginIndex index(g->Records(), recorder.Origins());
    std::mt19937 rng(7);
    std::vector<int> at(4096);
    for (int& p : at) p = static_cast<int>(rng() % in.text.size());
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += index.InnermostAt(at[i++ & 4095]) >= 0;
        benchmark::DoNotOptimize(found);
    }
    if (found == 0) state.SkipWithError("nothing found");
    state.counters["elements"] = static_cast<double>(index.Elements().size());
}

template <class Matcher>
void TokenLoop(benchmark::State& state, const Input& in, std::vector<Matcher>& tokens) {
    const char16_t* text = in.text.data();
    const size_t n = in.text.size();
    for (auto _ : state) {
        size_t pos = 0, count = 0;
        while (pos < n) {
            long len = -1;
            for (auto& t : tokens)
                if ((len = t.Match(text + pos, n - pos)) > 0) break;
            if (len <= 0) break;
            pos += static_cast<size_t>(len);
            ++count;
        }
        if (pos != n) state.SkipWithError("tokens do not cover the text");
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.utf8.size()));
}

struct PcreToken {
    std::unique_ptr<korvel::Pcre2Anchored> m;
    long Match(const char16_t* s, size_t n) { return m->Match(s, n); }
};

// boost::wregex on 32-bit wchar_t: each UTF-16 unit widened (as the 16-bit reference saw it).
struct BoostToken {
    boost::wregex re;
    const wchar_t* base = nullptr;
    const char16_t* base16 = nullptr;
    long Match(const char16_t* s, size_t n) {
        const wchar_t* b = base + (s - base16);
        boost::match_results<const wchar_t*> m;
        if (!boost::regex_search(b, b + n, m, re, boost::match_continuous)) return -1;
        return m[0].length();
    }
};

void PcreLoop(benchmark::State& state, char format) {
    const Input& in = GetInput(format, static_cast<size_t>(state.range(0)));
    std::vector<PcreToken> tokens;
    if (format == 'c')
        for (auto* p : kCsvTokens) tokens.push_back({std::make_unique<korvel::Pcre2Anchored>(p)});
    else
        for (auto* p : kLogTokens) tokens.push_back({std::make_unique<korvel::Pcre2Anchored>(p)});
    TokenLoop(state, in, tokens);
}

void BoostLoop(benchmark::State& state, char format) {
    const Input& in = GetInput(format, static_cast<size_t>(state.range(0)));
    static std::map<std::pair<char, long>, std::wstring> wide;
    std::wstring& w = wide[{format, state.range(0)}];
    if (w.empty()) w.assign(in.text.begin(), in.text.end());
    std::vector<BoostToken> tokens;
    auto add = [&](const char16_t* p) {
        const string s(p);
        tokens.push_back(
            {boost::wregex(std::wstring(s.begin(), s.end())), w.data(), in.text.data()});
    };
    if (format == 'c')
        for (auto* p : kCsvTokens) add(p);
    else
        for (auto* p : kLogTokens) add(p);
    TokenLoop(state, in, tokens);
}

// ---- XML generation of 1,000,000 records: 250,000 × (PushTag, SetAttr, SetText, PopTag).

constexpr int kItems = 250000;

gorva_test::Engine& RecordsEngine() {
    static gorva_test::Engine g = [] {
        gorva_test::Engine e = gorva_test::NewEngine();
        for (int i = 0; i < kItems; ++i) {
            korvel::RecordLog& log = e->Records();
            log.PushTag(u"item");
            log.Attr(u"id", u"12345");
            log.Text(u"some text");
            log.PopTag();
        }
        return e;
    }();
    return g;
}

const korvel::DocumentSettings kSettings{u"root", u"", u"", u"", u""};

void BM_GenerateDom1M(benchmark::State& state) {
    korvel::XmlPlatform platform;
    auto& g = RecordsEngine();
    for (auto _ : state) {
        korvel::GeneratedDocument doc = korvel::BuildDocument(*g, kSettings);
        if (!doc) state.SkipWithError("generation failed");
    }
    state.SetItemsProcessed(state.iterations() * kItems * 4);
}

void BM_DirectXercesBuild1M(benchmark::State& state) {
    using namespace xercesc_3_2;
    korvel::XmlPlatform platform;
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(nullptr);
    for (auto _ : state) {
        DOMDocument* doc = impl->createDocument(nullptr, u"root", nullptr);
        DOMElement* root = doc->getDocumentElement();
        for (int i = 0; i < kItems; ++i) {
            DOMElement* e = doc->createElement(u"item");
            root->appendChild(e);
            e->setAttribute(u"id", u"12345");
            e->appendChild(doc->createTextNode(u"some text"));
        }
        doc->release();
    }
    state.SetItemsProcessed(state.iterations() * kItems * 4);
}

class NullTarget : public xercesc_3_2::XMLFormatTarget {
public:
    void writeChars(const XMLByte*, XMLSize_t n, xercesc_3_2::XMLFormatter*) override {
        bytes += n;
    }
    size_t bytes = 0;
};

void BM_StreamWrite1M(benchmark::State& state) {
    korvel::XmlPlatform platform;
    auto& g = RecordsEngine();
    for (auto _ : state) {
        NullTarget t;
        if (!korvel::WriteRecordsAsXml(*g, kSettings, t)) state.SkipWithError("refused");
    }
    state.SetItemsProcessed(state.iterations() * kItems * 4);
}

void BM_DomSerialize1M(benchmark::State& state) {
    korvel::XmlPlatform platform;
    auto& g = RecordsEngine();
    for (auto _ : state) {
        korvel::GeneratedDocument doc = korvel::BuildDocument(*g, kSettings);
        NullTarget t;
        if (!korvel::SerializeDocument(doc.get(), u"", false, t)) state.SkipWithError("refused");
    }
    state.SetItemsProcessed(state.iterations() * kItems * 4);
}

}  // namespace

// 1, 10 and 100 MB of text, timed in milliseconds.
void TextSizes(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
}
// 1 MB, twenty runs a repetition: the runs after a recorder's first, which grows its storage.
void OneMegabyteTwentyRuns(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
}

BENCHMARK_CAPTURE(EngineRun, csv, 'c')->Apply(TextSizes)->Iterations(3)->Repetitions(5);
BENCHMARK_CAPTURE(EngineRunRecorded, csv, 'c')->Apply(TextSizes)->Iterations(3)->Repetitions(5);
BENCHMARK_CAPTURE(PcreLoop, csv, 'c')->Apply(TextSizes)->Iterations(3)->Repetitions(5);
BENCHMARK_CAPTURE(BoostLoop, csv, 'c')->Apply(TextSizes)->Iterations(1);
BENCHMARK_CAPTURE(EngineRun, log, 'l')->Apply(TextSizes)->Iterations(3)->Repetitions(5);
BENCHMARK_CAPTURE(EngineRunRecorded, log, 'l')->Apply(TextSizes)->Iterations(3)->Repetitions(5);
BENCHMARK_CAPTURE(PcreLoop, log, 'l')->Apply(TextSizes)->Iterations(3)->Repetitions(5);
BENCHMARK_CAPTURE(BoostLoop, log, 'l')->Apply(TextSizes)->Iterations(1);
BENCHMARK_CAPTURE(WorkbenchPlain, csv, 'c')->Apply(OneMegabyteTwentyRuns);
BENCHMARK_CAPTURE(WorkbenchRecorded, csv, 'c')->Apply(OneMegabyteTwentyRuns);
BENCHMARK_CAPTURE(WorkbenchPlain, log, 'l')->Apply(OneMegabyteTwentyRuns);
BENCHMARK_CAPTURE(WorkbenchRecorded, log, 'l')->Apply(OneMegabyteTwentyRuns);
BENCHMARK(OriginLookup)->Unit(benchmark::kMicrosecond)->Iterations(100000);
BENCHMARK(BM_GenerateDom1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectXercesBuild1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamWrite1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DomSerialize1M)->Unit(benchmark::kMillisecond)->Iterations(3);
