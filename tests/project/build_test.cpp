/*
 * Exercises the checking and building of a parser project: Check turns each problem of the parsers
 * reachable from the start parser into one formatted message and, when asked, its place;
 * CheckUnreached warns of uncalled parsers that cannot finish; Build yields the parser list in
 * first-reference order and an engine; FormatMessage fills a message's markers. Each test builds
 * its own Project, in which node 0 of a parser is its Start and node 1 its End, and RunToXml runs
 * a built engine on a text and returns its XML or the stage that failed.
 */
#include "project/build.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "project/strings.h"
#include "project_fixture.h"
#include "runtime/xml_writer.h"

namespace gorva_test {
namespace {

// A project whose start parser "Main" goes Start -> End through one plain link.
struct Project {
    Document doc;
    ParserDocRef main;
    // No link joins Main's Start to its End yet, so a Project left as it is fails the check for
    // that reason.
    Project() {
        main = NewParser(doc.GetRoot(), u"Main");
        doc.SetStartParser(main, nullptr);
    }
};

// The parser list and Check's result are dropped; only the messages count here.
MessageList Messages(Project& p) {
    BuildList parsers;
    MessageList messages;
    Check(&p.doc, parsers, messages);
    return messages;
}

TEST(Check, ProducesExactlyTheMessageOfEachProblem) {
    struct Case {
        const char* what;
        std::function<void(Project&)> setup;
        MessageList expect;
    };
    const Case cases[] = {
        {"no start parser",
         [](Project& p) { p.main->SetStart(false, nullptr); },
         {u"開始パーサーが存在していません"}},
        {"start not connected to end",
         [](Project&) {},
         {u"\"Main\" : 開始ノードから終了ノードまでつながっていません"}},
        {"empty parser name",
         [](Project& p) { Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"")); },
         {u"\"Main\" \"Start\" リンク1 \"\" : 関数名が設定されていません"}},
        {"missing parser",
         [](Project& p) { Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"Nope")); },
         {u"\"Main\" \"Start\" リンク1 \"Nope\" : 関数が存在しません"}},
        {"two parsers named B",
         [](Project& p) {
             Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"B"));
             // One B at the root and one in folder g are enough for a clash; the single message
             // names B once.
             NewParser(p.doc.GetRoot(), u"B");
             NewParser(NewFolder(p.doc.GetRoot(), u"g"), u"B");
         },
         {u"\"B\" : 同じ名前のパーサーが存在します"}},
        {"bad regex from a PushText node names its command",
         [](Project& p) {
             ParserNodeRef pt = AddNode(p.main, kCmdPushText);
             Connect(NodeOf(p.main, 0), pt);
             // The message names the node by its command, the link by its number among the node's
             // outputs, the pattern, and the reason for the error with a position.
             Connect(pt, NodeOf(p.main, 1), Regex(u"("));
         },
         {u"\"Main\" \"PushText\" リンク1 \"(\" : 正規表現の文法が間違っています "
          u"(missing closing parenthesis､パターンの2文字目)"}},
        {"bad regex on the second link of a PushTag: its tag, the link number, the reason",
         [](Project& p) {
             ParserNodeRef row = AddNode(p.main, kCmdPushTag);
             NodeProperty np = row->GetProperty();
             np.tagName = u"row";
             row->SetProperty(np, nullptr);
             Connect(NodeOf(p.main, 0), row);
             Connect(row, NodeOf(p.main, 1), Regex(u"a"));
             // The first link's pattern is fine; only the second is reported, as link 2, with the
             // tag name after the command.
             Connect(row, NodeOf(p.main, 1), Regex(u"[a-"));
         },
         {u"\"Main\" \"PushTag row\" リンク2 \"[a-\" : 正規表現の文法が間違っています "
          u"(missing terminating ] for character class､パターンの4文字目)"}},
        {"a called parser that never reaches its End",
         [](Project& p) {
             NewParser(p.doc.GetRoot(), u"C");
             // Main reaches its End through the call, so only C, which the call makes reachable,
             // is reported.
             Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"C"));
         },
         {u"\"C\" : 開始ノードから終了ノードまでつながっていません"}},
        {"parsers out of reach are not checked",
         [](Project& p) {
             Connect(NodeOf(p.main, 0), NodeOf(p.main, 1));
             // The other parser is neither called nor named, yet neither its bad pattern nor its
             // missing name gives a message.
             ParserDocRef other = NewParser(p.doc.GetRoot(), u"");
             Connect(NodeOf(other, 0), NodeOf(other, 1), Regex(u"("));
         },
         {}},
        {"two Start nodes: the first decides",
         [](Project& p) {
             ParserNodeRef second = AddNode(p.main, kCmdStart);
             // The second Start does reach End, but only the first Start is looked at, so the
             // message stays.
             Connect(second, NodeOf(p.main, 1));
         },
         {u"\"Main\" : 開始ノードから終了ノードまでつながっていません"}},
    };
    for (const Case& c : cases) {
        Project p;
        // A fresh project per case, so setups never add up.
        c.setup(p);
        EXPECT_EQ(Messages(p), c.expect) << c.what;
    }
}

TEST(Check, UnnamedStartParserIsReported) {
    Project p;
    // Main reaches its End, so its missing name is the only problem left.
    p.main->SetName(u"", nullptr);
    Connect(NodeOf(p.main, 0), NodeOf(p.main, 1));
    EXPECT_EQ(Messages(p), MessageList{u"名前のないパーサーがあります"});
}

TEST(Check, MutualCallsListEachParserOnceInFirstReferenceOrder) {
    Project p;
    ParserDocRef b = NewParser(p.doc.GetRoot(), u"B");
    ParserDocRef c = NewParser(p.doc.GetRoot(), u"C");
    // Main refers to C first and B second; B calls Main back, and the list still holds each parser
    // once.
    Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"C"));
    Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"B"));
    Connect(NodeOf(b, 0), NodeOf(b, 1), Call(u"Main"));
    Connect(NodeOf(c, 0), NodeOf(c, 1));
    BuildList parsers;
    MessageList messages;
    auto engine = Build(&p.doc, parsers, messages);
    ASSERT_TRUE(engine) << (messages.empty() ? "" : korvel::ToUtf8(messages[0]));
    ASSERT_EQ(parsers.size(), 3u);
    EXPECT_TRUE(parsers[0].same(p.main));
    EXPECT_TRUE(parsers[1].same(c));
    EXPECT_TRUE(parsers[2].same(b));
    EXPECT_EQ(EngineOf(engine).Parsers().count(), 3);
}

// A parser nothing calls cannot stop a run, but a broken one is still worth a warning: every
// uncalled parser whose Start cannot reach its End is named, and the check still passes.
TEST(Check, UncalledParsersThatNeverReachTheirEndAreWarnedAbout) {
    Project p;
    Connect(NodeOf(p.main, 0), NodeOf(p.main, 1));
    // Broken has no link from Start to End and Fine has one, so only Broken is named.
    ParserDocRef broken = NewParser(NewFolder(p.doc.GetRoot(), u"g"), u"Broken");
    ParserDocRef fine = NewParser(p.doc.GetRoot(), u"Fine");
    Connect(NodeOf(fine, 0), NodeOf(fine, 1));
    BuildList parsers;
    MessageList messages;
    EXPECT_TRUE(Check(&p.doc, parsers, messages));
    // CheckUnreached is given the parser list that Check filled.
    EXPECT_EQ(CheckUnreached(&p.doc, parsers),
              MessageList{u"\"Broken\" : 開始ノードから終了ノードまでつながっていません"
                          u" (どこからも呼ばれていないため､実行には影響しません)"});
    // Once called, it is an error of the check instead, and no longer a warning.
    Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"Broken"));
    EXPECT_FALSE(Check(&p.doc, parsers, messages));
    EXPECT_TRUE(CheckUnreached(&p.doc, parsers).empty());
}

TEST(FormatMessage, ReplacesEveryMarkerOnceWithoutRescanning) {
    ParserDocRef doc = ParserDocRef::create<ParserDoc>();
    doc->SetName(u"[%parsename]", nullptr);  // the inserted name is not expanded again
    ParserNodeRef node = NodeOf(doc, 0);
    ParserLinkRef link = Connect(node, NodeOf(doc, 1));
    // A bare ParserDoc's node 0 is named Start; a link with no condition prints as なし and counts
    // as link 1.
    EXPECT_EQ(FormatMessage(kStrParserNameEmpty, doc.get(), node.get(), link.get()),
              u"\"[%parsename]\" \"Start\" リンク1 \"なし\" : 関数名が設定されていません");
    // With nothing to name, the message is the plain string with no place prefix.
    EXPECT_EQ(FormatMessage(kStrParserNameEmpty, nullptr, nullptr, nullptr),
              LoadString(kStrParserNameEmpty));
    LinkProperty odd;
    odd.condition = 7;
    link->SetProperty(odd, nullptr);
    // With only the link given, the node and reason markers stay as written, and a condition value
    // the code does not know prints as unknown.
    EXPECT_EQ(
        FormatMessage(kStrBadRegex, nullptr, nullptr, link.get()),
        u"\"[%parsename]\" \"[%nodename]\" リンク1 \"unknown\" : 正規表現の文法が間違っています "
        u"([%reason])");
}

// Every check message says where it points, so the workbench can show the place: the link of
// a link's fault, the parser of a parser's, nothing for a project without a start parser.
TEST(Check, EachMessageComesWithItsPlace) {
    auto placesOf = [](Project& p) {
        BuildList parsers;
        MessageList messages;
        PlaceList places;
        Check(&p.doc, parsers, messages, &places);
        EXPECT_EQ(places.size(), messages.size());
        return places;
    };
    auto id = [](const ParserDocRef& d) { return ItemRef(d)->Identity(); };
    {
        Project p;
        ParserLinkRef bad = Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Regex(u"("));
        // A link's fault points at its parser and at the link's identity.
        EXPECT_EQ(placesOf(p), (PlaceList{{id(p.main), bad->Identity()}}));
    }
    {
        Project p;
        Connect(NodeOf(p.main, 0), NodeOf(p.main, 1), Call(u"B"));
        NewParser(p.doc.GetRoot(), u"B");
        ParserDocRef second = NewParser(NewFolder(p.doc.GetRoot(), u"g"), u"B");
        // The clash is placed at the second B, the one in folder g, with no link.
        EXPECT_EQ(placesOf(p), (PlaceList{{id(second), 0}}));
    }
    {
        Project p;
        EXPECT_EQ(placesOf(p), (PlaceList{{id(p.main), 0}}));
        p.main->SetStart(false, nullptr);
        // Zero stands for no item: with no start parser there is no parser to point at.
        EXPECT_EQ(placesOf(p), (PlaceList{{0, 0}}));
    }
}

std::string RunToXml(Document& doc, const korvel::string& text) {
    BuildList parsers;
    MessageList messages;
    auto holder = Build(&doc, parsers, messages);
    // Only the first message is shown.
    if (!holder) return "check failed: " + korvel::ToUtf8(messages.at(0));
    korvel::XmlParserProcess& engine = EngineOf(holder);
    // Filled by Run with the furthest point reached when the run fails.
    int pos = -1;
    const int result = static_cast<int>(engine.Run(&text, &pos));
    if (result != 0) return "run " + std::to_string(result) + " at " + std::to_string(pos);
    korvel::XmlPlatform platform;
    korvel::StringFormatTarget out;
    if (!korvel::WriteRecordsAsXml(engine, doc.GetSettings(), out)) return "generation failed";
    return out.data;
}

// One helper for every command: the tag, both attribute names from attr, and the value v are set
// whatever the command uses.
ParserNodeRef Command(ParserDocRef& doc, int32_t cmd, std::u16string_view tag = u"",
                      std::u16string_view attr = u"") {
    ParserNodeRef n = AddNode(doc, cmd);
    NodeProperty p = n->GetProperty();
    p.tagName = tag;
    p.textAttrName = attr;
    p.attrName = attr;
    p.attrValue = u"v";
    n->SetProperty(p, nullptr);
    return n;
}

TEST(Build, EngineRunsTheDocumentGraphWithCommandsAndSubParsers) {
    Project p;
    // Main: Start -"\("-> PushTag list -> N1 -Item-> N2 -","-> N1 | N2 -"\)"-> PopTag -> Desc ->
    // End
    ParserNodeRef list = Command(p.main, kCmdPushTag, u"list");
    ParserNodeRef n1 = Command(p.main, kCmdNone), n2 = Command(p.main, kCmdNone);
    ParserNodeRef pop = Command(p.main, kCmdPopTag), desc = Command(p.main, kCmdDesc);
    Connect(NodeOf(p.main, 0), list, Regex(u"\\("));
    Connect(list, n1);
    Connect(n1, n2, Call(u"Item"));
    Connect(n2, n1, Regex(u","));
    Connect(n2, pop, Regex(u"\\)"));
    Connect(pop, desc);
    Connect(desc, NodeOf(p.main, 1));
    // Item: Start -[a-z]+ (append)-> PushTag item -> SetAttrText name -> SetText -> ClearText
    //       -> PopTag -> End
    ParserDocRef item = NewParser(p.doc.GetRoot(), u"Item");
    ParserNodeRef chain[] = {
        Command(item, kCmdPushTag, u"item"), Command(item, kCmdSetAttrText, u"", u"name"),
        Command(item, kCmdSetText), Command(item, kCmdClearText), Command(item, kCmdPopTag)};
    Connect(NodeOf(item, 0), chain[0], Regex(u"[a-z]+", kTextAdvanceAppend));
    for (int i = 0; i + 1 < 5; ++i) Connect(chain[i], chain[i + 1]);
    Connect(chain[4], NodeOf(item, 1));

    // On "(ab,c)": Item matches ab, appends it to the text, opens item, sets name from the text,
    // writes the text as content, clears it and closes; "," loops back to N1 for c, and ")" closes
    // list.
    const std::string xml = RunToXml(p.doc, u"(ab,c)");
    // Searched for rather than compared whole, as the output may hold more around root.
    EXPECT_NE(xml.find("<root><list><item name=\"ab\">ab</item><item name=\"c\">c</item></list>"
                       "</root>"),
              std::string::npos)
        << xml;
    // In "(ab,1)" position 4 is the 1, where Item's [a-z]+ cannot match.
    EXPECT_EQ(RunToXml(p.doc, u"(ab,1)"), "run 1 at 4");  // furthest point: after the ","
}

}  // namespace
}  // namespace gorva_test
