// gorva-run at the limits: documents nested a million deep, a run that would take hours, bytes
// that cannot be decoded, and memory or disk running out. Resource failures are reported as
// themselves with exit 2, never as a fault of the converter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "runtime/parser_file.h"
#include "tests/support/engine_builder.h"
#include "tests/support/gorva_run_fixture.h"

using namespace gorva_test;

namespace {

const korvel::DocumentSettings kSettings{u"doc", u"", u"", u"", u""};

class GorvaRunLimits : public GorvaRunFixture {
protected:
    void SaveConverter(Engine g, const std::string& name) {
        const korvel::string path = korvel::FromUtf8(Path(name));
        ASSERT_TRUE(korvel::SaveParserFile(path.c_str(), kSettings, *g));
    }
    // Runs a shell command in the test's folder; answers its exit code.
    int Sh(const std::string& cmd) {
        const int status = std::system(("cd '" + folder_.Dir() + "' && " + cmd).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Every "a" opens an <e> that is never closed: the document nests as deep as the text is long.
Engine Nesting() {
    return Build({{0, 2, {{{}, {Match(u"a", 1), To(2)}}, {PushTag(u"e"), {To(0)}}, {{}, {}}}}});
}

}  // namespace

// Counts the elements <e> opened and closed in the document.
std::pair<size_t, size_t> Elements(const std::string& xml) {
    size_t opened = 0, closed = 0;
    for (size_t at = 0; (at = xml.find("<e", at)) != std::string::npos; ++at) ++opened;
    for (size_t at = 0; (at = xml.find("</e>", at)) != std::string::npos; ++at) ++closed;
    return {opened, closed};
}

// Nothing recurses per level: a million nested elements are written without --pretty. Pretty
// printing indents every line by its depth, so its output grows with the square of the depth;
// it takes documents up to its documented depth and refuses deeper ones before writing.
TEST_F(GorvaRunLimits, NestingAMillionDeepIsWrittenPlainAndRefusedPrettyBeyondItsLimit) {
    SaveConverter(Nesting(), "nest.gvp");
    constexpr size_t kDepth = 1000000, kPrettyLimit = 5000;
    WriteFile(Path("deep.txt"), std::string(kDepth, 'a'));
    WriteFile(Path("limit.txt"), std::string(kPrettyLimit, 'a'));
    WriteFile(Path("over.txt"), std::string(kPrettyLimit + 1, 'a'));

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("-o out.xml nest.gvp deep.txt"), 0) << err;
    std::printf("depth %zu, plain: %.2f s\n", kDepth,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::string xml = Slurp(Path("out.xml"));
    EXPECT_EQ(xml.substr(xml.size() - 18), std::string("</e></e></e></doc>"));
    EXPECT_EQ(Elements(xml), std::make_pair(kDepth, kDepth - 1));  // the innermost is <e/>

    start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("--pretty -o out.xml nest.gvp limit.txt"), 0) << err;
    std::printf("depth %zu, pretty: %.2f s\n", kPrettyLimit,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    xml = Slurp(Path("out.xml"));
    EXPECT_EQ(Elements(xml), std::make_pair(kPrettyLimit, kPrettyLimit - 1));
    EXPECT_NE(xml.find("\n" + std::string(2 * kPrettyLimit, ' ') + "<e/>\n"), std::string::npos);

    for (const char* input : {"over.txt", "deep.txt"}) {
        SCOPED_TRACE(input);
        WriteFile(Path("out.xml"), "previous");
        EXPECT_EQ(Run(std::string("--pretty -o out.xml nest.gvp ") + input), 2);
        EXPECT_EQ(err, std::string(input) +
                           ": --pretty indents documents nested at most 5000 elements deep; this "
                           "one nests " +
                           std::to_string(input[0] == 'o' ? kPrettyLimit + 1 : kDepth) +
                           " (without --pretty any depth is written)\n");
        EXPECT_EQ(Slurp(Path("out.xml")), "previous");
    }
}
