// Writes seed converters for load_fuzz into the directory given as argument.
#include <cstdio>
#include <string>

#include "runtime/parser_file.h"
#include "tests/support/engine_builder.h"

using namespace gorva_test;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Joins dir and name with a slash and converts that UTF-8 path to a korvel::string before
    // saving. The lambda returns SaveParserFile's result, so a failure is counted and writing goes
    // on.
    auto save = [&](const char* name, Engine& g, const korvel::DocumentSettings& st) {
        const korvel::string path = korvel::FromUtf8(dir + "/" + name);
        return korvel::SaveParserFile(path.c_str(), st, *g);
    };
    Engine minimal = Build({{0, 1, {{{}, {To(1)}}, {{}, {}}}}});
    Engine all = Build(
        {EveryCommandParser(u"t"), {0, 1, {{PushTag(u"x"), {Match(u"[^,]*", 1, 1)}}, {{}, {}}}}});
    Engine self = Build({{0, 1, {{{}, {Match(u".", 0), Call(0, 1), To(1)}}, {{}, {}}}}});
    bool ok = save("minimal.gvp", minimal, {u"r", u"", u"", u"", u""});
    // The save call comes before && ok so that every seed is still written after an earlier
    // failure. main returns 1 if any save failed and 2 on wrong usage.
    ok = save("all.gvp", all, {u"root", u"UTF-16", u"root", u"-//P", u"s.dtd"}) && ok;
    ok = save("self.gvp", self, {u"doc", u"SHIFT_JIS", u"", u"", u""}) && ok;
    return ok ? 0 : 1;
}
