// Interfaces of the parser runtime.
//
// The engine (`ParserProcess`) knows its nodes and links only through `IParserCmd` (what
// happens when a run passes a node) and `IParserCond` (may the run pass a link here, and how far
// does it move). Commands and conditions act on the text of the running invocation through
// `IParserService`. Output records implement `IXmlParserProcessGen` (replay into a DOM) and
// `IXmlRecord` (replay into any `IXmlRecordSink`, used by the streaming writer).
//
// Positions are indices in UTF-16 code units from 0. Conditions see the text from the position
// up to the first NUL unit, or the end.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/kstring.h"
#include "base/object.h"
#include "base/stream.h"

namespace xercesc_3_2 {
class DOMDocument;
class DOMNode;
}  // namespace xercesc_3_2

namespace korvel {

class IParserService {
public:
    // All of these act on the top entry of the running invocation's text stack.
    virtual void ClearText() = 0;
    virtual string GetText() = 0;
    virtual void SetText(const string& text) = 0;
    virtual void AddText(const string& text) = 0;
    virtual void PushText() = 0;
    // Drops the top entry when there are two or more; with one entry it does nothing.
    virtual void PopText() = 0;
    // Number of code units of `text` before its first NUL (or its size). The engine answers
    // from a value it computes once per run, so conditions never scan the text themselves.
    virtual size_t VisibleLength(const string* text) = 0;
    // Appends units [from, from + count) of `text` to the current text without a temporary.
    virtual void AddTextRange(const string* text, size_t from, size_t count) = 0;

protected:
    ~IParserService() = default;
};

class IParserCmd {
public:
    virtual void GetClassId(iid& out) = 0;
    // Does its text work; leaves `record` empty or sets it to a new output record.
    virtual void Execute(IParserService* service, object& record) = 0;
    virtual bool Save(IStreamWrite* stream) = 0;
    virtual bool Load(IStreamRead* stream) = 0;
    // For explanations, never stored: the command's name ("PushTag"), and the argument a
    // person reads it by ("item", "kind=1"); Argument answers false for a command that takes
    // none.
    virtual const char* Name() = 0;
    virtual bool Argument(string& out) = 0;

protected:
    ~IParserCmd() = default;
};

class IParserCond {
public:
    virtual void GetClassId(iid& out) = 0;
    // True when the link passes at *position; may then advance *position.
    virtual bool Test(IParserService* service, const string* text, int* position) = 0;
    virtual bool Save(IStreamWrite* stream) = 0;
    virtual bool Load(IStreamRead* stream) = 0;

protected:
    ~IParserCond() = default;
};

class IParserObjectFactory {
public:
    // A new command / condition of that class, or an empty holder.
    virtual object CreateCmd(const iid& classId) = 0;
    virtual object CreateCond(const iid& classId) = 0;

protected:
    ~IParserObjectFactory() = default;
};

// How a run ends. The values are fixed: callers have always compared and stored them as 0 … 4.
enum class RunResult : int {
    kSuccess = 0,       // the start parser reached its end node (maybe before the end of the text)
    kFailed = 1,        // a node none of whose links passed
    kOverflow = 2,      // more nested invocations than the depth budget
    kNodeOverflow = 3,  // one invocation passed more nodes than the node limit without advancing
    kCancelled = 4,     // the cancel flag was raised during the run
};

// What a result means, in English, for logs and the command line (the workbench shows its own
// texts).
const char* RunResultText(RunResult result) noexcept;

class IParserProcess {
public:
    // *position receives the end position on success, the furthest position any passing link
    // reached otherwise.
    virtual RunResult Run(const string* text, int* position) = 0;
    virtual bool Save(IStreamWrite* stream) = 0;
    virtual bool Load(IStreamRead* stream) = 0;

protected:
    ~IParserProcess() = default;
};

class IXmlParserProcess {
public:
    // Replays the live records into `document`, starting with `root` as the current node.
    virtual bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode* root) = 0;

protected:
    ~IXmlParserProcess() = default;
};

class IXmlParserProcessGen {
public:
    virtual bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode** current) = 0;

protected:
    ~IXmlParserProcessGen() = default;
};

// The four things a record can do, independent of any DOM. A sink answers false to refuse.
// The views are valid for the call only.
class IXmlRecordSink {
public:
    virtual bool PushTag(std::u16string_view name) = 0;
    virtual bool PopTag() = 0;
    virtual bool SetAttr(std::u16string_view name, std::u16string_view value) = 0;
    virtual bool SetText(std::u16string_view text) = 0;

protected:
    ~IXmlRecordSink() = default;
};

class IXmlRecord {
public:
    virtual bool Emit(IXmlRecordSink& sink) = 0;

protected:
    ~IXmlRecord() = default;
};

KORVEL_DECLARE_IID(IParserService_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000001);
KORVEL_DECLARE_IID(IParserCmd_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000002);
KORVEL_DECLARE_IID(IParserCond_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000003);
KORVEL_DECLARE_IID(IParserObjectFactory_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000004);
KORVEL_DECLARE_IID(IParserProcess_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000005);
KORVEL_DECLARE_IID(IXmlParserProcess_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000006);
KORVEL_DECLARE_IID(IXmlParserProcessGen_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000007);
KORVEL_DECLARE_IID(IXmlRecord_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000008);

using ParserCmdHolder = iface_object<IParserCmd, IParserCmd_IID>;
using ParserCondHolder = iface_object<IParserCond, IParserCond_IID>;

}  // namespace korvel
