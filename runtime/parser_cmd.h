// The nine node commands and the output records they produce.
//
// Text commands (ClearText, PushText, PopText) act on the running invocation's text at once.
// Record commands (PushTag, PopTag, SetAttr, SetAttrText, SetText) hand back a `Gen` record
// holding copies of what it needs, taken when the command fired; the engine keeps the records
// of the successful paths and the XML generation replays them afterwards. Desc is a comment and
// does nothing at run time.
//
// The engine runs these classes inline rather than through Execute, as their rows in
// runtime/command_table.h say, and stores the records of the five record commands in its
// compact log (record_log.h) with the same values a `Gen` would hold; Execute and the `Gen`
// classes serve every other caller, and both forms replay through EmitRecord / GenerateRecord
// below.
//
// Class identifiers are written into compiled parser files and must never change.
#pragma once

#include "runtime/parser_iface.h"
#include "runtime/record_log.h"

namespace korvel {

// Implementation base of the commands: identity and the object-model plumbing.
class ParserCmdBase : public IParserCmd, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
};

// The replay rules of the records, shared by the record objects and the compact log so that
// both replay identically: a PushTag with an empty name, and an attribute with an empty name
// or value, do nothing; a kObject record replays through its own interface (and is skipped
// when it has none). The DOM form needs NUL-terminated views, which both sources give.
bool EmitRecord(const RecordView& record, IXmlRecordSink& sink);
// EmitRecord for a sink of a known final class, whose calls then bind directly (the streaming
// writer's hot loop).
template <class Sink>
bool EmitRecordTo(const RecordView& r, Sink& sink) {
    switch (r.kind) {
        case RecordKind::kPushTag:
            return r.name.empty() || sink.PushTag(r.name);
        case RecordKind::kPopTag:
            return sink.PopTag();
        case RecordKind::kAttr:
            return r.name.empty() || r.value.empty() || sink.SetAttr(r.name, r.value);
        case RecordKind::kText:
            return r.value.empty() || sink.SetText(r.value);
        case RecordKind::kObject: {
            auto* rec = InterfaceOf<IXmlRecord, IXmlRecord_IID>(*r.record);
            return !rec || rec->Emit(sink);
        }
    }
    return false;
}
bool GenerateRecord(const RecordView& record, xercesc_3_2::DOMDocument* document,
                    xercesc_3_2::DOMNode** current);

// Implementation base of the records: both replay interfaces.
class ParserGenBase : public IXmlParserProcessGen, public IXmlRecord, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
};

class ClearTextParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0x67589E83, 0xDCDC43D8, 0x8A36241E, 0x95F289C6};
    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "ClearText"; }
    bool Argument(string&) override { return false; }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite*) override { return true; }
    bool Load(IStreamRead*) override { return true; }
};

class PushTagParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0x6CA3FF36, 0x6D0C4369, 0xB346D393, 0x6707D558};
    class Gen : public ParserGenBase {
    public:
        explicit Gen(const string& name) : tagName(name) {}
        bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode** current) override;
        bool Emit(IXmlRecordSink& sink) override;
        string tagName;
    };

    PushTagParserCmd() = default;
    explicit PushTagParserCmd(string name) : tagName(std::move(name)) {}
    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "PushTag"; }
    bool Argument(string& out) override {
        out = tagName;
        return true;
    }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite* s) override;
    bool Load(IStreamRead* s) override;

    string tagName;

private:
    // Records are immutable, and this one depends only on tagName: every firing shares one
    // record (a reference count instead of two heap blocks), made anew when tagName changed.
    object cached_;
    Gen* cachedGen_ = nullptr;
};

class PopTagParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0xD6E7C098, 0x54A14723, 0x9C96C7F1, 0x0650D5DD};
    class Gen : public ParserGenBase {
    public:
        bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode** current) override;
        bool Emit(IXmlRecordSink& sink) override;
    };

    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "PopTag"; }
    bool Argument(string&) override { return false; }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite*) override { return true; }
    bool Load(IStreamRead*) override { return true; }

private:
    object cached_;  // the one record every firing shares
};

// Record shared by SetAttr and SetAttrText: both set one attribute of the current element.
class AttrGenBase : public ParserGenBase {
public:
    AttrGenBase(const string& name, string value) : attrName(name), attrValue(std::move(value)) {}
    bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode** current) override;
    bool Emit(IXmlRecordSink& sink) override;
    string attrName;
    string attrValue;
};

class SetAttrParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0xE1DA0A91, 0xC85449C4, 0x823A482E, 0xCE036ADD};
    class Gen : public AttrGenBase {
    public:
        using AttrGenBase::AttrGenBase;
    };

    SetAttrParserCmd() = default;
    SetAttrParserCmd(string name, string value)
        : attrName(std::move(name)), attrValue(std::move(value)) {}
    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "SetAttr"; }
    bool Argument(string& out) override {
        out = attrName + u"=" + attrValue;
        return true;
    }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite* s) override;
    bool Load(IStreamRead* s) override;

    string attrName;
    string attrValue;

private:
    object cached_;  // shared record, as in PushTagParserCmd
    Gen* cachedGen_ = nullptr;
};

class SetAttrTextParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0xAA31CAD0, 0x96F04B5A, 0x8AE09576, 0x083A73B8};
    class Gen : public AttrGenBase {
    public:
        using AttrGenBase::AttrGenBase;
    };

    SetAttrTextParserCmd() = default;
    explicit SetAttrTextParserCmd(string name) : attrName(std::move(name)) {}
    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "SetAttrText"; }
    bool Argument(string& out) override {
        out = attrName;
        return true;
    }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite* s) override;
    bool Load(IStreamRead* s) override;

    string attrName;
};

class SetTextParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0x813C722E, 0x6D19471E, 0xB254FA1B, 0x62333D69};
    class Gen : public ParserGenBase {
    public:
        explicit Gen(string t) : text(std::move(t)) {}
        bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode** current) override;
        bool Emit(IXmlRecordSink& sink) override;
        string text;
    };

    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "SetText"; }
    bool Argument(string&) override { return false; }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite*) override { return true; }
    bool Load(IStreamRead*) override { return true; }
};

class PushTextParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0x685DDFF8, 0x51C04CBC, 0x9D003EEC, 0x62BCFBC4};
    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "PushText"; }
    bool Argument(string&) override { return false; }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite*) override { return true; }
    bool Load(IStreamRead*) override { return true; }
};

class PopTextParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0x0BC87DE7, 0x98C54A0D, 0xA32FA619, 0x82AB1D70};
    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "PopText"; }
    bool Argument(string&) override { return false; }
    void Execute(IParserService* service, object& record) override;
    bool Save(IStreamWrite*) override { return true; }
    bool Load(IStreamRead*) override { return true; }
};

class DescParserCmd : public ParserCmdBase {
public:
    static constexpr iid kClassId{0xAEB0C430, 0x7B834372, 0xB0C5FD8E, 0xAA58540B};
    DescParserCmd() = default;
    explicit DescParserCmd(string text) : descText(std::move(text)) {}
    void GetClassId(iid& out) override { out = kClassId; }
    const char* Name() override { return "Desc"; }
    bool Argument(string& out) override {
        out = descText;
        return true;
    }
    void Execute(IParserService*, object&) override {}
    bool Save(IStreamWrite* s) override;
    bool Load(IStreamRead* s) override;

    string descText;
};

// A new default-constructed command of the class, or an empty holder: the factory of compiled
// parser files, one class per row of kRuntimeCommands (runtime/command_table.h).
object CreateParserCmd(const iid& classId);

}  // namespace korvel
