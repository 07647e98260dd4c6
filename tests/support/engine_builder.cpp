/*
 * Turns an engine's last-run records into short text lines for test checks, and builds a small
 * CSV-like converter engine from parser definitions. RecordLines walks the raw record log, passing
 * each plain record kind to a sink that appends one line. Object records are unwrapped by probing
 * their generator class. CsvLikeConverter wires three parsers: main calls row once per line, and
 * row calls field once per comma-separated value.
 */
#include "tests/support/engine_builder.h"

#include "base/kstring.h"

namespace gorva_test {

namespace {
// Appends one prefixed UTF-8 line to the caller's vector per call, and every method returns true.
class LineSink : public korvel::IXmlRecordSink {
public:
    std::vector<std::string>& out;
    explicit LineSink(std::vector<std::string>& o) : out(o) {}
    bool PushTag(std::u16string_view n) override {
        out.push_back("push:" + korvel::ToUtf8(n));
        return true;
    }
    bool PopTag() override {
        out.push_back("pop");
        return true;
    }
    bool SetAttr(std::u16string_view n, std::u16string_view v) override {
        out.push_back("attr:" + korvel::ToUtf8(n) + "=" + korvel::ToUtf8(v));
        return true;
    }
    bool SetText(std::u16string_view t) override {
        out.push_back("text:" + korvel::ToUtf8(t));
        return true;
    }
};
}  // namespace

std::vector<std::string> RecordLines(korvel::XmlParserProcess& e) {
    std::vector<std::string> out;
    LineSink sink(out);
    // Records with empty values emit nothing through Replay; list them through the raw log so
    // that tests see every record that fired.
    e.Records().ForEach([&](const korvel::RecordView& r) {
        switch (r.kind) {
            case korvel::RecordKind::kPushTag:
                sink.PushTag(r.name);
                break;
            case korvel::RecordKind::kPopTag:
                sink.PopTag();
                break;
            case korvel::RecordKind::kAttr:
                sink.SetAttr(r.name, r.value);
                break;
            case korvel::RecordKind::kText:
                sink.SetText(r.value);
                break;
            case korvel::RecordKind::kObject: {
                // An object record carries a generator, and each dynamic_cast tries one generator
                // class in turn, with AttrGenBase covering attribute generators. A class matching
                // none of them is listed as "?".
                auto* gen = InterfaceOf<korvel::IXmlRecord, korvel::IXmlRecord_IID>(*r.record);
                if (auto* p = dynamic_cast<korvel::PushTagParserCmd::Gen*>(gen))
                    sink.PushTag(p->tagName);
                else if (dynamic_cast<korvel::PopTagParserCmd::Gen*>(gen))
                    sink.PopTag();
                else if (auto* a = dynamic_cast<korvel::AttrGenBase*>(gen))
                    sink.SetAttr(a->attrName, a->attrValue);
                else if (auto* t = dynamic_cast<korvel::SetTextParserCmd::Gen*>(gen))
                    sink.SetText(t->text);
                else
                    out.push_back("?");
                break;
            }
        }
    });
    return out;
}

Engine CsvLikeConverter() {
    // Node 0 ends at end of input, or else calls row and moves to node 1. Node 1 loops back on CR
    // LF or LF, or ends at end of input.
    const ParserDef main{0,
                         2,
                         {{{}, {Match(u"\\z", 2), Call(1, 1)}},
                          {{}, {Match(u"\\r?\\n", 0), Match(u"\\z", 2)}},
                          {{}, {}}}};
    // Opens a row tag and calls field, then loops on a comma or closes the row.
    const ParserDef row{0,
                        4,
                        {{PushTag(u"row"), {To(1)}},
                         {{}, {Call(2, 2)}},
                         {{}, {Match(u",", 1), To(3)}},
                         {PopTag(), {To(4)}},
                         {{}, {}}}};
    // Clears the text and matches the field characters with action 1, then wraps that text in an f
    // tag. Because of the * quantifier, an empty field still matches.
    const ParserDef field{0,
                          4,
                          {{ClearText(), {Match(u"[^,\\r\\n\"]*", 1, 1)}},
                           {PushTag(u"f"), {To(2)}},
                           {SetText(), {To(3)}},
                           {PopTag(), {To(4)}},
                           {{}, {}}}};
    return Build({main, row, field});
}

}  // namespace gorva_test
