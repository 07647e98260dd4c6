/*
 * Runs every sample text of a folder through the converter on a pool of threads, each worker
 * holding its own engine loaded from the converter's bytes, and prints one verdict line per sample
 * in the folder's order. Workers take sample indices from a shared atomic counter, store each
 * Outcome under a mutex and mark it done; a separate printer thread waits on the condition
 * variable for each index in turn. After all threads join, the workers' coverage is merged, the
 * summary is printed and a JUnit file is written when asked. A load failure, a stopped run or an
 * unwritable report gives status 2, otherwise any sample not passed gives 1.
 */
#include "samples_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <xercesc/dom/DOM.hpp>

#include "base/mem_stream.h"
#include "output_target.h"
#include "project/sample_run.h"
#include "project/samples.h"
#include "quote.h"
#include "runtime/parser_file.h"
#include "runtime/run_coverage.h"
#include "runtime/xml_writer.h"
#include "text_input.h"

namespace gorva_run {

namespace {

namespace xml = xercesc_3_2;
using korvel::parserprocess::RunCoverage;

enum class Verdict { kPass, kFail, kMissing };

// The verdict starts as kFail, so the early returns of RunOne that only set `detail` report a
// failed sample.
struct Outcome {
    Verdict verdict = Verdict::kFail;
    std::string detail;  // why it failed, or empty
    double seconds = 0;
    // Any outcome with this set makes RunSamples answer 2, whatever the verdicts.
    bool stopped = false;  // by --timeout
};

const char* VerdictWord(Verdict v) {
    return v == Verdict::kPass ? "PASS" : v == Verdict::kFail ? "FAIL" : "MISSING";
}

// One engine per worker, loaded from the converter's bytes.
struct Worker {
    korvel::object holder;
    korvel::XmlParserProcess* engine = nullptr;
    korvel::DocumentSettings settings;
    std::unique_ptr<RunCoverage> coverage;
};

// The engine is handed to `holder` before the parser file is read, so it is held even when reading
// fails; `engine` then stays non-null, which is why the caller clears it. Coverage is made only on
// success, so a failed worker has none.
bool LoadWorker(const SamplesConverter& c, Worker& w) {
    w.engine = new korvel::XmlParserProcess;
    w.holder = korvel::object(
        static_cast<korvel::iobject*>(static_cast<korvel::object_base*>(w.engine)), korvel::adopt);
    korvel::MemStreamRead r(c.bytes->data(), static_cast<int64_t>(c.bytes->size()));
    korvel::ParserFileError error;
    if (!korvel::ReadParserFile(r, w.settings, *w.engine, error)) return false;
    w.coverage = std::make_unique<RunCoverage>(*w.engine);
    return true;
}

// The words of an outcome on the samples line, after "PASS x.txt" etc.
std::string Detail(const document::SampleOutcome& o, const document::Sample& sample) {
    using Why = document::SampleOutcome::Why;
    // The position prefix is empty when the outcome has no row; row 3, column 7 gives "3:7: ".
    const std::string at =
        o.row ? std::to_string(o.row) + ":" + std::to_string(o.column) + ": " : std::string();
    switch (o.why) {
        case Why::kNone:
            return {};
        case Why::kRunFailed:
            return at + korvel::RunResultText(o.result);
        case Why::kEndedEarly:
            return at + "the converter succeeded before the end of the text";
        case Why::kStopped:
            // A stop without a row came after the run, while the XML was being compared.
            return o.row ? at + "stopped by --timeout (the run had reached this position)"
                         : "stopped by --timeout while comparing with the expected XML";
        case Why::kXmlRefused:
            return at + o.refusalText;
        case Why::kTooDeep:
            return "--pretty indents documents nested at most " +
                   std::to_string(korvel::kMaxSerializedDepth) + " elements deep; this one nests " +
                   std::to_string(o.depth);
        case Why::kNoExpected:
            return "no expected XML";
        case Why::kExpectedUnreadable:
            // The last four characters of the name are its ".txt" (the folder's texts are *.txt),
            // so "a.txt" names "a.xml".
            return QuoteName(sample.name.substr(0, sample.name.size() - 4) + ".xml") +
                   ": cannot read: " + o.error;
        case Why::kDifferent:
            return o.difference.message;
    }
    // Reached only for a value outside the listed cases.
    return {};
}

// Reads the sample in the chosen encoding, capped at INT32_MAX units, and runs it on the worker's
// engine; a text that cannot be read fails without running.
Outcome RunOne(const SamplesOptions& opt, const document::Sample& sample, Worker& w) {
    Outcome o;
    std::FILE* in = std::fopen(sample.textPath.c_str(), "rb");
    if (!in) {
        o.detail = std::string("cannot read: ") + std::strerror(errno);
        return o;
    }
    korvel::string text;
    std::string error;
    Undecodable undecodable;
    const bool read =
        ReadText(in, opt.encoding, text, error, &undecodable, INT32_MAX, opt.utf16BigEndian);
    std::fclose(in);
    // ReadText stops only once the text is longer than its limit, so it can return more than
    // INT32_MAX units; such a text is reported as too large.
    if (!read || text.size() > static_cast<size_t>(INT32_MAX)) {
        o.detail = "cannot read: " + (read ? std::string("too large") : error);
        return o;
    }
    // Without --strict-input the replacement characters stay in the text and the sample runs.
    if (undecodable.count > 0 && opt.strictInput) {
        o.detail = "cannot read: " + std::to_string(undecodable.count) + " undecodable byte" +
                   (undecodable.count == 1 ? "" : "s") + " in " + EncodingName(opt.encoding) +
                   " (--strict-input)";
        return o;
    }
    // Set on every sample because the worker reuses one engine for all the samples it takes.
    w.engine->nodeLimit = opt.nodeLimit;
    document::SampleRunOptions run;
    run.partial = opt.partial;
    run.pretty = opt.pretty;
    run.cancel = opt.cancel;
    // Each worker's coverage gathers over all its samples; RunSamples adds them up at the end.
    run.coverage = opt.coverage ? w.coverage.get() : nullptr;
    const document::SampleOutcome result =
        document::RunSample(*w.engine, w.settings, text, sample, run);
    o.verdict = result.verdict == document::SampleVerdict::kPass      ? Verdict::kPass
                : result.verdict == document::SampleVerdict::kMissing ? Verdict::kMissing
                                                                      : Verdict::kFail;
    o.stopped = result.why == document::SampleOutcome::Why::kStopped;
    o.detail = Detail(result, sample);
    return o;
}

// Text fit for an XML document: control characters other than tab and line breaks dropped.
korvel::string XmlText(const std::string& utf8) {
    korvel::string s = korvel::FromUtf8(utf8);
    // Drops the C0 controls that XML 1.0 cannot carry; a U+0001 in a message disappears, while
    // tab, LF and CR stay.
    std::erase_if(s, [](char16_t c) { return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; });
    return s;
}

// The JUnit report: one test suite named after the folder, one test case per sample; a failed
// sample and one without expected XML are failures (CI should not pass them).
bool WriteJUnit(const std::string& path, const std::string& suite,
                const std::vector<document::Sample>& samples, const std::vector<Outcome>& outcomes,
                int failures, double seconds, std::string& error) {
    korvel::XmlPlatform platform;
    xml::DOMImplementation* impl = xml::DOMImplementationRegistry::getDOMImplementation(u"");
    if (!platform.ok() || !impl) {
        error = "the XML library cannot be initialised";
        return false;
    }
    // Times carry three decimals: 1.23456 seconds becomes "1.235".
    auto seconds3 = [](double s) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", s);
        return korvel::FromUtf8(buf);
    };
    std::string bytes;
    try {
        xml::DOMDocument* doc = impl->createDocument(nullptr, u"testsuites", nullptr);
        // Releases the document on every way out of the block, the early return and a thrown
        // exception included.
        struct Release {
            xml::DOMDocument* d;
            ~Release() { d->release(); }
        } release{doc};
        const korvel::string tests = korvel::FromUtf8(std::to_string(samples.size()));
        const korvel::string failed = korvel::FromUtf8(std::to_string(failures));
        xml::DOMElement* root = doc->getDocumentElement();
        xml::DOMElement* ts = doc->createElement(u"testsuite");
        root->appendChild(ts);
        // Root and suite carry the same totals; only the suite gets the name. Errors are always 0
        // because missing XML, load failures and stops all count as failures.
        for (xml::DOMElement* e : {root, ts}) {
            if (e == ts) e->setAttribute(u"name", XmlText(suite).c_str());
            e->setAttribute(u"tests", tests.c_str());
            e->setAttribute(u"failures", failed.c_str());
            e->setAttribute(u"errors", u"0");
            e->setAttribute(u"time", seconds3(seconds).c_str());
        }
        for (size_t i = 0; i < samples.size(); ++i) {
            xml::DOMElement* tc = doc->createElement(u"testcase");
            ts->appendChild(tc);
            tc->setAttribute(u"classname", XmlText(suite).c_str());
            tc->setAttribute(u"name", XmlText(samples[i].name).c_str());
            tc->setAttribute(u"time", seconds3(outcomes[i].seconds).c_str());
            if (outcomes[i].verdict == Verdict::kPass) continue;
            xml::DOMElement* f = doc->createElement(u"failure");
            tc->appendChild(f);
            f->setAttribute(u"message", XmlText(outcomes[i].detail).c_str());
            f->setAttribute(u"type",
                            outcomes[i].verdict == Verdict::kMissing ? u"missing" : u"failed");
            f->appendChild(
                doc->createTextNode(XmlText(std::string(VerdictWord(outcomes[i].verdict)) + " " +
                                            samples[i].name + ": " + outcomes[i].detail)
                                        .c_str()));
        }
        korvel::StringFormatTarget target;
        // The document is serialized into memory first, so the file is written whole only once
        // serializing succeeded.
        if (!korvel::SerializeDocument(doc, u"UTF-8", true, target)) {
            error = "the XML library refused the report";
            return false;
        }
        bytes = std::move(target.data);
    } catch (...) {
        error = "the XML library refused the report";
        return false;
    }
    return WriteWholeFile(path, bytes, error);
}

// Strips trailing slashes but keeps a lone "/", then takes the last component: "tests/cases//"
// gives "cases".
std::string FolderName(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const size_t slash = d.find_last_of('/');
    return slash == std::string::npos ? d : d.substr(slash + 1);
}

// Prints one line per parser with its passed and total links, then a warning per link no sample
// passed, the link number shown 1-based.
void PrintCoverage(const SamplesConverter& c, const Worker& w, const RunCoverage& cov) {
    const std::vector<std::string>& names = *c.parserNames;
    for (int p = 0; p < cov.ParserCount(); ++p)
        std::printf("%s: parser \"%s\": %d/%d links passed\n", c.path.c_str(),
                    korvel::parserprocess::ParserName(names, p).c_str(), cov.PassedLinks(p),
                    cov.LinkTotal(p));
    for (const korvel::parserprocess::LinkAt& l : cov.NeverPassed())
        std::printf(
            "%s: warning: parser \"%s\", node #%d (%s), link %d (%s): never passed by "
            "the samples\n",
            c.path.c_str(), korvel::parserprocess::ParserName(names, l.parser).c_str(), l.node,
            korvel::parserprocess::DescribeNode(*w.engine, l.parser, l.node).c_str(), l.link + 1,
            korvel::parserprocess::DescribeLink(*w.engine, l.parser, l.node, l.link, names)
                .c_str());
}

}  // namespace

int RunSamples(const SamplesOptions& opt, const SamplesConverter& converter) {
    std::vector<document::Sample> samples;
    std::string error;
    if (!document::FindSamples(opt.dir, samples, error)) {
        std::fprintf(stderr, "%s: cannot read the sample folder: %s\n", QuoteName(opt.dir).c_str(),
                     error.c_str());
        return 2;
    }
    if (samples.empty()) {
        std::fprintf(stderr, "%s: no sample texts (*.txt) in the folder\n",
                     QuoteName(opt.dir).c_str());
        return 2;
    }
    const auto began = std::chrono::steady_clock::now();
    std::vector<Outcome> outcomes(samples.size());
    std::vector<char> done(samples.size(), 0);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    std::atomic<bool> loadFailed{false};
    // Clamps the worker count between 1 and the number of samples: -j 8 with 3 samples gives 3
    // workers, -j 0 gives 1.
    const int jobs = std::max(1, std::min<int>(opt.jobs, static_cast<int>(samples.size())));
    std::vector<Worker> workers(static_cast<size_t>(jobs));
    // A worker whose engine fails to load still takes indices and marks each one done with a
    // failure, so the printer, waiting on every index, never blocks forever.
    auto work = [&](Worker& w) {
        if (!LoadWorker(converter, w)) {
            loadFailed = true;
            w.engine = nullptr;
        }
        // fetch_add hands each index to exactly one worker; a worker leaves once the counter
        // passes the last sample.
        for (size_t i; (i = next.fetch_add(1)) < samples.size();) {
            const auto t0 = std::chrono::steady_clock::now();
            Outcome o;
            if (w.engine) {
                try {
                    o = RunOne(opt, samples[i], w);
                } catch (const std::bad_alloc&) {
                    o.detail = "out of memory";
                }
            } else {
                o.detail = "cannot load the converter";
            }
            o.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // `done` and `outcomes` are written only under `m`, the lock the printer waits with.
            std::lock_guard<std::mutex> lock(m);
            outcomes[i] = std::move(o);
            done[i] = 1;
            cv.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // Thread j uses workers[j]; workers[0] is kept for the main thread.
    for (int j = 1; j < jobs; ++j)
        threads.emplace_back(work, std::ref(workers[static_cast<size_t>(j)]));
    // The lines go out in the samples' order as soon as each one and those before it are done,
    // from a thread of their own, so that the workers (the main thread among them) never wait.
    std::thread printer([&] {
        for (size_t i = 0; i < samples.size(); ++i) {
            std::unique_lock<std::mutex> lock(m);
            // Waits for this index specifically, so a later sample finishing first waits its turn
            // and the lines stay in folder order.
            cv.wait(lock, [&] { return done[i] != 0; });
            const Outcome& o = outcomes[i];
            std::printf("%s %s%s%s\n", VerdictWord(o.verdict), QuoteName(samples[i].name).c_str(),
                        o.detail.empty() ? "" : ": ", o.detail.c_str());
            // Flushing each line shows progress at once even when standard output is a pipe.
            std::fflush(stdout);
        }
    });
    work(workers[0]);
    for (std::thread& t : threads) t.join();
    // Joined after the workers: by then every index is done, so the printer finishes.
    printer.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    int passed = 0, missing = 0;
    for (const Outcome& o : outcomes) {
        passed += o.verdict == Verdict::kPass;
        missing += o.verdict == Verdict::kMissing;
    }
    // Samples without expected XML count among the failed.
    const int failed = static_cast<int>(samples.size()) - passed;
    // The merged coverage is built on worker 0's engine, so it is printed only when that engine
    // loaded; workers that failed to load have no coverage and are skipped.
    if (opt.coverage && workers[0].engine) {
        RunCoverage total(*workers[0].engine);
        for (const Worker& w : workers)
            if (w.coverage) total.Add(*w.coverage);
        PrintCoverage(converter, workers[0], total);
    }
    std::printf("%d passed, %d failed", passed, failed);
    if (missing) std::printf(" (%d without expected XML)", missing);
    std::printf("\n");
    std::fflush(stdout);

    // A report that cannot be written answers 2 before the verdicts are weighed.
    if (!opt.junitPath.empty() && !WriteJUnit(opt.junitPath, FolderName(opt.dir), samples, outcomes,
                                              failed, seconds, error)) {
        std::fprintf(stderr, "%s: cannot write the JUnit report: %s\n",
                     QuoteName(opt.junitPath).c_str(), error.c_str());
        return 2;
    }
    // A converter that did not load or a run stopped by --timeout answers 2 even if every sample
    // passed.
    if (loadFailed ||
        std::any_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.stopped; }))
        return 2;
    return failed == 0 ? 0 : 1;
}

}  // namespace gorva_run
