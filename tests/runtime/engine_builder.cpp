/*
 * Turns an engine's record stack into one text line per record, so tests can compare runs as plain
 * string vectors. Each record is matched to its concrete record type and written through a
 * LineSink, which formats push, pop, attr and text lines. A record of any other type becomes "?".
 */
#include "engine_builder.h"

#include "base/kstring.h"

namespace gorva_test {

namespace {
// Holds a reference to the caller's vector, so that vector must outlive the sink. Each call
// appends exactly one line and returns true.
class LineSink : public korvel::IXmlRecordSink {
public:
    std::vector<std::string>& out;
    explicit LineSink(std::vector<std::string>& o) : out(o) {}
    bool PushTag(const string& n) override {
        out.push_back("push:" + korvel::ToUtf8(n));
        return true;
    }
    bool PopTag() override {
        out.push_back("pop");
        return true;
    }
    bool SetAttr(const string& n, const string& v) override {
        out.push_back("attr:" + korvel::ToUtf8(n) + "=" + korvel::ToUtf8(v));
        return true;
    }
    bool SetText(const string& t) override {
        out.push_back("text:" + korvel::ToUtf8(t));
        return true;
    }
};
}  // namespace

std::vector<std::string> RecordLines(korvel::XmlParserProcess& e) {
    std::vector<std::string> out;
    LineSink sink(out);
    // Records with empty values emit nothing through Replay; list them through the raw stack
    // so that tests see every record that fired.
    e.Records().for_each([&](korvel::object& r) {
        // Asks the record object for its IXmlRecord interface, then tries each concrete Gen type
        // in turn with dynamic_cast.
        auto* gen = static_cast<korvel::IXmlRecord*>(
            r.get_object()->get_interface(korvel::IXmlRecord_IID::get()));
        if (auto* p = dynamic_cast<korvel::PushTagParserCmd::Gen*>(gen)) {
            sink.PushTag(p->tagName);
        } else if (dynamic_cast<korvel::PopTagParserCmd::Gen*>(gen)) {
            sink.PopTag();
        } else if (auto* a = dynamic_cast<korvel::AttrGen_bs*>(gen)) {
            sink.SetAttr(a->attrName, a->attrValue);
        } else if (auto* t = dynamic_cast<korvel::SetTextParserCmd::Gen*>(gen)) {
            sink.SetText(t->text);
        } else {
            // Writing a placeholder keeps the number of lines equal to the number of records, so
            // an unexpected record kind shows up as a mismatch instead of disappearing.
            out.push_back("?");
        }
    });
    // Lines come in for_each order. For example, a PushTag "a" followed by an attribute x=1 gives
    // {"push:a", "attr:x=1"}.
    return out;
}

}  // namespace gorva_test
