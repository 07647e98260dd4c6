// The bundled examples: the committed project files are exactly what the example code builds,
// and each converts its sample input into the committed XML.
#include <gtest/gtest.h>

#include <fstream>

#include "base/file_stream.h"
#include "base/mem_stream.h"
#include "bytes.h"
#include "project/build.h"
#include "project/lint.h"
#include "runtime/xml_writer.h"
#include "tests/support/files.h"
#include "tools/example_projects.h"

namespace gorva_test {
namespace {

using namespace document;
using korvel::RunResult;

// GORVA_EXAMPLES_DIR comes from the build; the file name is joined to it with '/'.
std::string ExamplePath(const std::string& file) {
    return std::string(GORVA_EXAMPLES_DIR) + "/" + file;
}

TEST(Examples, CommittedProjectFilesAreWhatTheCodeBuilds) {
    for (const auto& e : gorva_examples::Examples()) {
        Document doc;
        e.fill(doc);
        korvel::MemStreamWrite w;
        ASSERT_TRUE(doc.Save(u"x", &w));
        // Holding the bytes as a std::string lets a mismatch print through EXPECT_EQ.
        const std::string built(reinterpret_cast<const char*>(w.data()), w.size());
        EXPECT_EQ(Slurp(ExamplePath(e.name + ".gvr")), built)
            << e.name << ".gvr is stale: run make-examples examples";
    }
}

TEST(Examples, AreLintClean) {
    for (const auto& e : gorva_examples::Examples()) {
        Document doc;
        e.fill(doc);
        // Each lint warning becomes its own failure, prefixed by the example's name.
        for (const LintWarning& w : Lint(&doc)) ADD_FAILURE() << e.name << ": " << LintLine(w);
    }
}

TEST(Examples, EachConvertsItsSampleToTheExpectedXml) {
    for (const auto& e : gorva_examples::Examples()) {
        Document doc;
        korvel::FileReader r;
        const korvel::string path = korvel::FromUtf8(ExamplePath(e.name + ".gvr"));
        ASSERT_TRUE(r.Open(path.c_str()));
        ASSERT_TRUE(doc.Load(path, &r)) << e.name;

        BuildList parsers;
        MessageList messages;
        auto holder = Build(&doc, parsers, messages);
        ASSERT_TRUE(holder) << e.name << ": " << korvel::ToUtf8(messages.at(0));
        const korvel::string text = korvel::FromUtf8(Slurp(ExamplePath(e.name + ".txt")));
        // Receives the position where the run stopped; it is reported when the run does not
        // succeed.
        int pos = -1;
        ASSERT_EQ(EngineOf(holder).Run(&text, &pos), RunResult::kSuccess)
            << e.name << " failed at " << pos;
        // Success alone is not enough: the run must consume the whole sample text.
        EXPECT_EQ(pos, static_cast<int>(text.size())) << e.name;

        korvel::XmlPlatform platform;
        korvel::StringFormatTarget out;
        ASSERT_TRUE(korvel::WriteRecordsAsXml(EngineOf(holder), doc.GetSettings(), out));
        // When GORVA_WRITE_EXPECTED is set, the expected XML is first overwritten with this run's
        // output, so the comparison below then passes by construction.
        if (std::getenv("GORVA_WRITE_EXPECTED"))
            std::ofstream(ExamplePath(e.name + ".xml"), std::ios::binary) << out.data;
        EXPECT_EQ(out.data, Slurp(ExamplePath(e.name + ".xml"))) << e.name;
    }
}

}  // namespace
}  // namespace gorva_test
