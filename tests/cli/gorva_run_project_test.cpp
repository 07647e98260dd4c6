// gorva-run on project files: built as the workbench's run command builds them, exported as
// the workbench exports them, and refused with a reason when damaged.
#include <gtest/gtest.h>

#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "base/mem_stream.h"
#include "project/build.h"
#include "project/parser_doc.h"
#include "project/tree_items.h"
#include "runtime/parser_file.h"
#include "runtime/xml_writer.h"
#include "tests/support/gorva_run_fixture.h"

namespace {

using namespace gorva_test;
namespace xml = xercesc_3_2;

// Appends the node and its subtree, one line per element, attribute and text, leaving out the
// whitespace-only texts of an element that has element children: the indentation a pretty
// printer adds between elements.
void Outline(const xml::DOMNode* n, std::string& out) {
    for (; n; n = n->getNextSibling()) {
        if (n->getNodeType() == xml::DOMNode::ELEMENT_NODE) {
            out += "<" + korvel::ToUtf8(n->getNodeName()) + "\n";
            const xml::DOMNamedNodeMap* attrs = n->getAttributes();
            for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
                out += "@" + korvel::ToUtf8(attrs->item(i)->getNodeName()) + "=" +
                       korvel::ToUtf8(attrs->item(i)->getNodeValue()) + "\n";
            Outline(n->getFirstChild(), out);
            out += ">\n";
        } else if (n->getNodeType() == xml::DOMNode::TEXT_NODE) {
            const korvel::string text = n->getNodeValue();
            bool elementSibling = false;
            for (const xml::DOMNode* s = n->getParentNode()->getFirstChild(); s;
                 s = s->getNextSibling())
                elementSibling |= s->getNodeType() == xml::DOMNode::ELEMENT_NODE;
            if (!elementSibling || text.find_first_not_of(u" \t\r\n") != korvel::string::npos)
                out += "'" + korvel::ToUtf8(text) + "\n";
        }
    }
}

// The outline of a serialised document, or "unparsable".
std::string ParsedOutline(const std::string& bytes) {
    korvel::XmlPlatform platform;
    xml::XercesDOMParser parser;
    xml::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                  "xml");
    parser.parse(source);
    if (parser.getErrorCount() != 0 || !parser.getDocument()) return "unparsable";
    std::string out;
    Outline(parser.getDocument()->getDocumentElement(), out);
    return out;
}

class GorvaRunProject : public GorvaRunFixture {
protected:
    static std::string Example(const std::string& name) {
        return std::string(GORVA_EXAMPLES_DIR) + "/" + name;
    }
};

TEST_F(GorvaRunProject, ExamplesConvertToTheirExpectedXml) {
    for (const char* name : {"csv", "ini", "sexpr"}) {
        const std::string base = Example(name);
        EXPECT_EQ(Run("'" + base + ".gvr' '" + base + ".txt'"), 0) << name << ": " << err;
        EXPECT_EQ(out, Slurp(base + ".xml")) << name;
    }
}

TEST_F(GorvaRunProject, PrettyOutputHasNoBlankLinesAndTheSameDocument) {
    for (const char* name : {"csv", "ini", "sexpr"}) {
        const std::string base = Example(name);
        const std::string args = "'" + base + ".gvr' '" + base + ".txt'";
        ASSERT_EQ(Run(args), 0) << name << ": " << err;
        const std::string plain = out;
        ASSERT_EQ(Run("--pretty " + args), 0) << name << ": " << err;
        EXPECT_NE(out.find("\n  <"), std::string::npos) << name << ": not indented\n" << out;
        EXPECT_EQ(out.find("\n\n"), std::string::npos) << name << ": blank line\n" << out;
        EXPECT_EQ(ParsedOutline(out), ParsedOutline(plain)) << name;
        EXPECT_NE(ParsedOutline(plain), "unparsable") << name;
    }
}

TEST_F(GorvaRunProject, ExportWritesWhatTheBuildGivesAndRunsTheSame) {
    EXPECT_EQ(Run("--export '" + Path("csv.gvp") + "' '" + Example("csv.gvr") + "'"), 0) << err;
    // The same bytes as building the project in-process and writing the compiled file.
    document::Document doc;
    const std::string project = Slurp(Example("csv.gvr"));
    korvel::MemStreamRead in(project.data(), static_cast<int64_t>(project.size()));
    ASSERT_TRUE(doc.Load(u"csv.gvr", &in));
    document::BuildList parsers;
    document::MessageList messages;
    auto engine = document::Build(&doc, parsers, messages);
    ASSERT_TRUE(engine);
    korvel::MemStreamWrite expected;
    ASSERT_TRUE(korvel::WriteParserFile(expected, doc.GetSettings(), document::EngineOf(engine)));
    EXPECT_EQ(Slurp(Path("csv.gvp")),
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size()));

    EXPECT_EQ(Run("'" + Path("csv.gvp") + "' '" + Example("csv.txt") + "'"), 0) << err;
    EXPECT_EQ(out, Slurp(Example("csv.xml")));
    EXPECT_EQ(Run("--export '" + Path("again.gvp") + "' '" + Path("csv.gvp") + "'"), 2);
}

TEST_F(GorvaRunProject, FailedCheckListsEveryProblemAndExits2) {
    // The CSV example with its start flag cleared: no start parser.
    document::Document doc;
    const std::string project = Slurp(Example("csv.gvr"));
    korvel::MemStreamRead in(project.data(), static_cast<int64_t>(project.size()));
    ASSERT_TRUE(doc.Load(u"csv.gvr", &in));
    doc.GetStartParser()->SetStart(false, nullptr);
    korvel::MemStreamWrite w;
    ASSERT_TRUE(doc.Save(u"x", &w));
    WriteFile(Path("nostart.gvr"), std::string(reinterpret_cast<const char*>(w.data()), w.size()));
    EXPECT_EQ(Run("'" + Path("nostart.gvr") + "' '" + Example("csv.txt") + "'"), 2);
    EXPECT_EQ(err, Path("nostart.gvr") + ": 開始パーサーが存在していません\n" +
                       Path("nostart.gvr") + ": パーサーを作成できませんでした\n");
    EXPECT_EQ(out, "");
}

// The command line names problems as the workbench does: the parser, the node with its
// argument, the link's number and the regular-expression engine's reason; a parser nothing
// calls that never reaches its End is a warning and the conversion goes on.
TEST_F(GorvaRunProject, CheckMessagesSayWhereAndUncalledBrokenParsersAreWarnedAbout) {
    auto variant = [&](const char* file, auto change) {
        document::Document doc;
        const std::string project = Slurp(Example("csv.gvr"));
        korvel::MemStreamRead in(project.data(), static_cast<int64_t>(project.size()));
        EXPECT_TRUE(doc.Load(u"csv.gvr", &in));
        change(doc);
        korvel::MemStreamWrite w;
        EXPECT_TRUE(doc.Save(u"x", &w));
        WriteFile(Path(file), std::string(reinterpret_cast<const char*>(w.data()), w.size()));
        return Path(file);
    };
    const std::string unused = variant("unused.gvr", [](document::Document& doc) {
        auto parser = document::ParserDocRef::create<document::ParserItem>();
        parser->SetName(u"Unused", nullptr);
        treedata::TreeNodeRef item = parser, root = doc.GetRoot();
        root->InsertChild(item, root->GetChildCount(), nullptr);
    });
    EXPECT_EQ(Run("'" + unused + "' '" + Example("csv.txt") + "'"), 0);
    EXPECT_EQ(err, unused +
                       ": warning: \"Unused\" : 開始ノードから終了ノードまでつながっていません"
                       " (どこからも呼ばれていないため､実行には影響しません)\n");
    EXPECT_EQ(out, Slurp(Example("csv.xml")));

    const std::string bad = variant("badregex.gvr", [](document::Document& doc) {
        // The first pattern link of the Field parser's ClearText node gets a broken pattern.
        korvel::GraphRef field = doc.GetRoot()->GetChild(0);
        for (int i = 0; i < field->GetNodeCount(); ++i) {
            korvel::GraphNodeRef node = field->GetNode(i);
            if (document::ParserNodeRef(node)->GetProperty().command != document::kCmdClearText)
                continue;
            document::ParserLinkRef link = node->GetOutput(1);
            document::LinkProperty p = link->GetProperty();
            p.regex = u"[a-";
            link->SetProperty(p, nullptr);
        }
    });
    EXPECT_EQ(Run("'" + bad + "' '" + Example("csv.txt") + "'"), 2);
    EXPECT_EQ(err, bad +
                       ": \"Field\" \"ClearText\" リンク2 \"[a-\" : 正規表現の文法が間違っています "
                       "(missing terminating ] for character class､パターンの4文字目)\n" +
                       bad + ": パーサーを作成できませんでした\n");
}

TEST_F(GorvaRunProject, DamagedProjectsAreRefusedWithTheReason) {
    const std::string good = Slurp(Example("ini.gvr"));
    std::string version = good;
    version[5] = 2;
    WriteFile(Path("version.gvr"), version);
    EXPECT_EQ(Run("'" + Path("version.gvr") + "'"), 2);
    EXPECT_NE(err.find("unsupported project file version"), std::string::npos) << err;
    // Truncations all over the file: each refused as truncated or damaged, never a crash.
    for (size_t cut = 9; cut < good.size(); cut += good.size() / 23) {
        WriteFile(Path("cut.gvr"), good.substr(0, cut));
        EXPECT_EQ(Run("'" + Path("cut.gvr") + "'"), 2) << cut;
        EXPECT_NE(err.find("cannot load the project: the file is truncated or damaged"),
                  std::string::npos)
            << cut << ": " << err;
    }
}

}  // namespace
