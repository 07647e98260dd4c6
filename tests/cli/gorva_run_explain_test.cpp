// gorva-run --explain and --trace on the CSV example, as a user runs them from a shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gorva_run_fixture.h"

using gorva_test::GorvaRunFixture;
using gorva_test::Slurp;
using gorva_test::WriteFile;

namespace {

// A strict reader of the JSON a trace line may hold: one object of string and integer members.
// Answers the members (strings unescaped as far as the test needs) or nothing when the line is
// not such an object.
class TraceLine {
public:
    explicit TraceLine(const std::string& s) : s_(s) {}
    bool Parse(std::map<std::string, std::string>& out) {
        if (!Eat('{')) return false;
        do {
            std::string key, value;
            if (!String(key) || !Eat(':')) return false;
            if (Peek() == '"') {
                if (!String(value)) return false;
            } else if (!Integer(value)) {
                return false;
            }
            if (!out.emplace(key, value).second) return false;
        } while (Eat(','));
        return Eat('}') && i_ == s_.size();
    }

private:
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++i_;
        return true;
    }
    bool Integer(std::string& out) {
        const size_t from = i_;
        Eat('-');
        while (Peek() >= '0' && Peek() <= '9') ++i_;
        out = s_.substr(from, i_ - from);
        return i_ > from && out != "-";
    }
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            const unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c < 0x20) return false;  // raw controls are not allowed in a JSON string
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char e = Peek();
            ++i_;
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++i_)
                    if (!std::isxdigit(static_cast<unsigned char>(Peek()))) return false;
                out += '?';
            } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos && e) {
                out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            } else {
                return false;
            }
        }
        return Eat('"');
    }

    const std::string& s_;
    size_t i_ = 0;
};

std::vector<std::map<std::string, std::string>> ReadTrace(const std::string& bytes) {
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        std::map<std::string, std::string> m;
        EXPECT_TRUE(TraceLine(line).Parse(m)) << "not a JSON object: " << line;
        for (const char* key :
             {"parser", "name", "node", "command", "link", "condition", "start", "end", "depth"})
            EXPECT_EQ(m.count(key), 1u) << key << " missing: " << line;
        out.push_back(std::move(m));
    }
    return out;
}

class GorvaRunExplain : public GorvaRunFixture {
protected:
    static std::string Csv() { return "'" + std::string(GORVA_EXAMPLES_DIR) + "/csv.gvr'"; }
};

}  // namespace

TEST_F(GorvaRunExplain, AnUnclosedQuoteIsExplainedUnderTheFailureLine) {
    WriteFile(Path("bad.csv"), "a,b\n1,\"x\n");
    ASSERT_EQ(Run(Csv() + " bad.csv"), 1) << err;
    const std::string plain = err;
    EXPECT_EQ(plain, "bad.csv:3:1: conversion failed: no link of the converter passes here\n");

    ASSERT_EQ(Run("--explain " + Csv() + " bad.csv"), 1) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, plain +
                       "  \n"
                       "  ^\n"
                       "  in parser Field (called from CSV at 2:3)\n"
                       "    at node #3 at 3:1\n"
                       "      1: /[^\"]+/ did not match\n"
                       "      2: /\"(?=\")/ did not match\n"
                       "      3: /\"/ did not match\n"
                       "  in parser CSV (the start parser)\n"
                       "    at node #10 at 2:3\n"
                       "      1: call Field (above)\n");
}

// The trace of the whole example is JSON lines; for a one-row text the passes are counted by
// hand: the header row's two fields each call Field, which takes its unquoted link once.
TEST_F(GorvaRunExplain, TheTraceIsJsonLinesOfThePathTaken) {
    ASSERT_EQ(
        Run("--trace full.jsonl " + Csv() + " '" + std::string(GORVA_EXAMPLES_DIR) + "/csv.txt'"),
        0)
        << err;
    const auto full = ReadTrace(Slurp(Path("full.jsonl")));
    ASSERT_GT(full.size(), 50u);
    // Quoted fields with escaped quotes put backslashes and quotes into conditions.
    bool quoted = false;
    for (const auto& m : full) quoted |= m.at("condition").find('"') != std::string::npos;
    EXPECT_TRUE(quoted);

    WriteFile(Path("tiny.csv"), "a,b\n");
    ASSERT_EQ(Run("--trace tiny.jsonl " + Csv() + " tiny.csv"), 0) << err;
    std::map<std::string, int> counts;
    int at = 0;
    for (const auto& m : ReadTrace(Slurp(Path("tiny.jsonl")))) {
        ++counts[m.at("name") + " " + m.at("node") + " " + m.at("link") + " " + m.at("condition")];
        if (m.at("depth") == "1") {
            EXPECT_EQ(std::stoi(m.at("start")), at);
            at = std::stoi(m.at("end"));
        }
    }
    EXPECT_EQ(at, 4);
    const std::map<std::string, int> want = {
        {"CSV 0 1 ", 1},      {"CSV 2 1 ", 1},    {"CSV 3 1 call Field", 2},        {"CSV 4 1 ", 2},
        {"CSV 5 1 ", 2},      {"CSV 6 1 /,/", 1}, {"CSV 6 2 /\\r?\\n|\\z/", 1},     {"CSV 7 1 ", 1},
        {"CSV 8 1 /\\z/", 1}, {"Field 0 1 ", 2},  {"Field 2 2 /[^,\\r\\n\"]*/", 2},
    };
    EXPECT_EQ(counts, want);
}

TEST_F(GorvaRunExplain, TraceTakesOneInput) {
    WriteFile(Path("a.csv"), "a\n");
    WriteFile(Path("b.csv"), "b\n");
    EXPECT_EQ(Run("--trace t.jsonl -o out " + Csv() + " a.csv b.csv"), 2);
    EXPECT_NE(err.find("--trace"), std::string::npos) << err;
    ASSERT_EQ(Run("--help"), 0);
    EXPECT_NE(out.find("--explain"), std::string::npos);
    EXPECT_NE(out.find("--trace FILE"), std::string::npos);
}

// --trace --origins: one line per element as it closes, its span counted by hand. An element
// covers its tags and what its content collected: a field read before its PushTag, a quote pair
// read as one quote, an empty field at the comma's end.
TEST_F(GorvaRunExplain, OriginsGiveEachElementItsSpanAndNode) {
    struct Element {
        const char* path;
        int start, end;
        int node;
        const char* command;
    };
    const struct {
        const char* example;
        const char* name;  // the start parser's
        const char* text;
        std::vector<Element> elements;
    } cases[] = {
        {"csv",
         "CSV",
         "a,\"b\"\"c\"\n1,\n",
         {{"/table/columns[1]/column[1]", 0, 1, 4, "PushTag column"},
          {"/table/columns[1]/column[2]", 3, 8, 4, "PushTag column"},
          {"/table/columns[1]", 0, 9, 2, "PushTag columns"},
          {"/table/record[1]/value[1]", 9, 10, 11, "PushTag value"},
          {"/table/record[1]/value[2]", 11, 11, 11, "PushTag value"},
          {"/table/record[1]", 9, 12, 9, "PushTag record"}}},
        {"ini",
         "INI",
         "[s]\nk = v\nn=12\n",
         {{"/config/section[1]/key[1]", 4, 10, 7, "PushTag key"},
          {"/config/section[1]/key[2]", 10, 15, 7, "PushTag key"},
          {"/config/section[1]", 1, 15, 4, "PushTag section"}}},
    };
    for (const auto& c : cases) {
        WriteFile(Path("in.txt"), c.text);
        const std::string gvr = "'" + std::string(GORVA_EXAMPLES_DIR) + "/" + c.example + ".gvr'";
        ASSERT_EQ(Run("--trace o.jsonl --origins -o out.xml " + gvr + " in.txt"), 0) << err;
        std::string expected;
        for (const Element& e : c.elements)
            expected += std::string("{\"path\":\"") + e.path +
                        "\",\"start\":" + std::to_string(e.start) +
                        ",\"end\":" + std::to_string(e.end) + ",\"parser\":0,\"name\":\"" + c.name +
                        "\",\"node\":" + std::to_string(e.node) + ",\"command\":\"" + e.command +
                        "\",\"link\":1}\n";
        EXPECT_EQ(Slurp(Path("o.jsonl")), expected) << c.example;
        // The XML is the same as without origins, through the drain or the DOM.
        const std::string xml = Slurp(Path("out.xml"));
        ASSERT_EQ(Run("-o plain.xml " + gvr + " in.txt"), 0) << err;
        EXPECT_EQ(Slurp(Path("plain.xml")), xml) << c.example;
        ASSERT_EQ(Run("--trace p.jsonl --origins --pretty -o pretty.xml " + gvr + " in.txt"), 0);
        EXPECT_EQ(Slurp(Path("p.jsonl")), expected) << c.example;
    }
    // A long text reaches the XML writer in several drains: the lines are those of a run that
    // keeps every record (--pretty).
    std::string rows = "a,b\n";
    for (int i = 0; i < 3000; ++i) rows += std::to_string(i) + ",\"x\"\"y\"\n";
    WriteFile(Path("long.csv"), rows);
    ASSERT_EQ(Run("--trace d.jsonl --origins -o d.xml " + Csv() + " long.csv"), 0) << err;
    ASSERT_EQ(Run("--trace k.jsonl --origins --pretty -o k.xml " + Csv() + " long.csv"), 0);
    const std::string drained = Slurp(Path("d.jsonl"));
    EXPECT_EQ(std::count(drained.begin(), drained.end(), '\n'), 3 + 3000 * 3);
    EXPECT_EQ(drained, Slurp(Path("k.jsonl")));
    EXPECT_NE(drained.find("{\"path\":\"/table/record[3000]\",\"start\":"), std::string::npos);

    // A failed run gives the elements it closed before it stopped.
    WriteFile(Path("bad.csv"), "a\n\"x\n");
    EXPECT_EQ(Run("--trace f.jsonl --origins " + Csv() + " bad.csv"), 1);
    EXPECT_EQ(Slurp(Path("f.jsonl")),
              "{\"path\":\"/table/columns[1]/column[1]\",\"start\":0,\"end\":1,\"parser\":0,"
              "\"name\":\"CSV\",\"node\":4,\"command\":\"PushTag column\",\"link\":1}\n"
              "{\"path\":\"/table/columns[1]\",\"start\":0,\"end\":2,\"parser\":0,"
              "\"name\":\"CSV\",\"node\":2,\"command\":\"PushTag columns\",\"link\":1}\n");
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(Run("--origins " + Csv() + " in.txt"), 2);
    EXPECT_NE(err.find("--trace"), std::string::npos) << err;
}
