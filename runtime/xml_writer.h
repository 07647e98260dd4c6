// XML text output of a generated document, two ways that give the same bytes:
//
//  - SerializeDocument: a DOM document (BuildDocument) through Xerces-C's DOMLSSerializer;
//  - WriteRecordsAsXml: the engine's records replayed straight into Xerces-C's XMLFormatter,
//    without a DOM. A DOM costs hundreds of bytes and microseconds per element; this path costs
//    a few bytes per element (an attribute slot) and suits inputs of any size.
//
// Both write the XML declaration
//     <?xml version="1.0" encoding="ENC" standalone="no" ?>
// then the DOCTYPE when there is one, then the document element; no whitespace is added (the
// serializer's pretty printing is available on the DOM path, and on the one-pass writer's).
// Attributes come out sorted
// by name (the DOM keeps them in that order); escaping and encoding are the library's.
//
// The record writer refuses exactly what the DOM generation refuses (a PopTag above the document
// node, a second document element, text or attributes on the document node, a name the DOM
// rejects), and what the serializer refuses (characters XML 1.0 cannot carry, names or DOCTYPE
// fields the encoding cannot represent, an unknown encoding). It checks everything in a first
// pass over the records and writes only in the second, so a refused document writes nothing.
//
// A third way, RecordStreamWriter, writes the same bytes as WriteRecordsAsXml in a single pass
// while the run goes on, with no temporary copy of the records: UTF-8 and UTF-16 with its own
// escaper and encoders and no XML library, every other encoding through the library's formatter
// fed call for call as WriteRecordsAsXml feeds it. It serves every converter whose attributes
// are always set before their element's content (MaySetAttributeAfterContent tells from the
// graph).
//
// Callers do not pick among these: XmlOutput (xml_output.h) does, and its opening comment names
// every route, why it exists and the tests that hold them to the same bytes. The code lies in
// xml_writer.cpp (the serializer, the record writer, refusals and their places), xml_spill.cpp
// (RecordSpill), xml_stream_writer.cpp (RecordStreamWriter and MaySetAttributeAfterContent),
// with what they share in xml_writer_parts.h.
//
// Where the serializer would write broken XML without complaint, both paths refuse instead:
// an attribute name the encoding cannot represent (the serializer writes it as a character
// reference), and a DOCTYPE public or system id containing '"' (written unquoted).
#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <xercesc/framework/XMLFormatter.hpp>

#include "runtime/document_settings.h"
#include "runtime/xml_parser_process.h"

namespace korvel {

// The output encoding for a settings value: empty means UTF-8.
string OutputEncoding(const string& setting);

// Collects the bytes in a string (tests, small documents).
class StringFormatTarget : public xercesc_3_2::XMLFormatTarget {
public:
    void writeChars(const XMLByte* bytes, XMLSize_t count, xercesc_3_2::XMLFormatter*) override {
        data.append(reinterpret_cast<const char*>(bytes), count);
    }
    std::string data;
};

// Writes to a stdio stream it does not own, through a buffer of its own (the formatter hands
// over a few bytes at a time); remembers whether any write failed. The writers here end with
// flush(); anyone else must call it before closing the stream.
class StdioFormatTarget : public xercesc_3_2::XMLFormatTarget {
public:
    explicit StdioFormatTarget(std::FILE* f) : file_(f) { buf_.reserve(kBuffer); }
    void writeChars(const XMLByte* bytes, XMLSize_t count, xercesc_3_2::XMLFormatter*) override {
        written_ += static_cast<long long>(count);
        if (buf_.size() + count > kBuffer) Drain();
        if (count >= kBuffer) {
            if (std::fwrite(bytes, 1, count, file_) != count) Failed();
            return;
        }
        buf_.append(reinterpret_cast<const char*>(bytes), count);
    }
    void flush() override {
        Drain();
        if (std::fflush(file_) != 0) Failed();
    }
    bool failed() const noexcept { return failed_; }
    long long written() const noexcept { return written_; }  // bytes taken so far
    // The errno of the first failed write (EIO when the system gave none).
    int error() const noexcept { return error_; }

private:
    static constexpr size_t kBuffer = 1 << 16;
    void Drain() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size())
            Failed();
        buf_.clear();
    }
    void Failed() {
        if (!failed_) error_ = errno ? errno : EIO;
        failed_ = true;
    }
    std::FILE* file_;
    std::string buf_;
    bool failed_ = false;
    long long written_ = 0;
    int error_ = 0;
};

// True when the last BuildDocument, SerializeDocument, WriteRecordsAsXml or RecordSpill::Finish
// on this thread failed for lack of memory (std::bad_alloc or the XML library's own
// out-of-memory exception, which they catch) rather than refusing the document.
bool XmlOutOfMemory() noexcept;
// Records whether the exception being handled is a lack of memory, for XmlOutOfMemory; call it
// in a catch block (or with no exception, to clear).
void NoteXmlFailure() noexcept;

// The deepest nesting below the document element SerializeDocument writes. The XML library's
// serializer recurses once per level of the DOM (it overflowed an 8 MB stack between 20,000 and
// 100,000 levels), so deeper documents are refused before it starts; the record writer
// (WriteRecordsAsXml, RecordSpill) has no such limit.
inline constexpr int kMaxSerializedDepth = 5000;

// Serialises a DOM document; false when the serializer refuses it (or the document nests
// deeper than kMaxSerializedDepth) (nothing useful is in the
// target then). The platform must be initialised (a GeneratedDocument keeps it so).
bool SerializeDocument(xercesc_3_2::DOMDocument* document, const string& encoding, bool pretty,
                       xercesc_3_2::XMLFormatTarget& target);

// The deepest nesting of elements the engine's live records open below the document element
// (a PopTag above it counts as closing nothing). Pretty printing indents each line by its depth,
// so its output grows with the square of this.
int RecordNesting(XmlParserProcess& engine);

// Writes the engine's live records as an XML document shaped by `settings`. False, with nothing
// written, for anything the DOM path would refuse. The platform must be initialised.
bool WriteRecordsAsXml(XmlParserProcess& engine, const DocumentSettings& settings,
                       xercesc_3_2::XMLFormatTarget& target);

// Why a document cannot be written as XML: the first thing refused, in record order.
struct XmlRefusal {
    enum class What {
        kNone,
        kEncoding,        // the output encoding is unknown (name: the encoding)
        kDocumentTag,     // name: the document tag
        kDoctype,         // name: the DOCTYPE name
        kTagName,         // name: the tag
        kAttributeName,   // name: the attribute
        kAttributeValue,  // name: the attribute
        kText,
        kStructure,  // a PopTag above the document, a second document element, text or an
                     // attribute on the document node
    };
    What what = What::kNone;
    string name;
    char32_t character = 0;        // the character refused, when one is (0: none)
    bool unrepresentable = false;  // valid XML, but the output encoding lacks the character
    string encoding;               // the output encoding
    // Where, when a record was refused (XmlRefusalFinder): the element it concerns as a path
    // from the document element, each step with its place among the siblings of its name
    // ("/table[1]/record[3]/value[2]", then "/@name" or "/text()" for what was refused), and
    // the text span the record came from.
    std::string element;
    bool located = false;
    int from = 0, to = 0;
};

// The refusal in words, for messages in English: "the text of /table[1]/v[2] holds U+0001,
// which XML cannot hold".
std::string DescribeXmlRefusal(const XmlRefusal& why);

// Finds the first refusal record by record, as the records leave a run (a drain hands them
// over with their origins, see parserprocess::OriginDrain), so that a refused document can be
// located in its text without keeping its records: Take each record in order, then Finish.
// The platform must be initialised.
class XmlRefusalFinder {
public:
    explicit XmlRefusalFinder(const DocumentSettings& settings);
    ~XmlRefusalFinder();
    XmlRefusalFinder(const XmlRefusalFinder&) = delete;
    XmlRefusalFinder& operator=(const XmlRefusalFinder&) = delete;

    // The next record and the text span it came from; false once something was refused (the
    // records after it are ignored).
    bool Take(const RecordView& record, int from, int to);
    // Closes what is still open; the first refusal (What::kNone when there was none).
    const XmlRefusal& Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Finds why WriteRecordsAsXml, and so the DOM generation or its serialisation, refuses the
// engine's live records under `settings`; What::kNone when nothing is refused. The platform
// must be initialised.
XmlRefusal ExplainXmlRefusal(XmlParserProcess& engine, const DocumentSettings& settings);

// The streaming writer for long runs: set it as the engine's record drain, so that records the
// run can no longer discard are checked and moved to an unlinked temporary file while the run
// goes on; after a successful run, Finish checks the remaining records and writes the whole
// document. Finish answers false, writing nothing, for anything WriteRecordsAsXml refuses
// (or when the temporary file fails). One spill serves one run. The platform must be
// initialised.
class RecordSpill : public parserprocess::IRecordDrain {
public:
    explicit RecordSpill(const DocumentSettings& settings);
    ~RecordSpill();
    RecordSpill(const RecordSpill&) = delete;
    RecordSpill& operator=(const RecordSpill&) = delete;

    void Drain(RecordLog& records) override;
    bool Finish(XmlParserProcess& engine, xercesc_3_2::XMLFormatTarget& target);
    long long SpilledRecords() const noexcept;
    // After a failed Finish: the errno of the temporary file's failure (0: the file did not
    // fail; the document was refused, or memory ran out: see XmlOutOfMemory).
    int IoError() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// True when some path through the engine's graph can set an attribute on an element that
// already has content (a child or a text), or fires a command whose records are not the four
// built-in kinds: a writer that emits each start tag when its first content arrives could then
// not write the document in one pass. A static look at the graph, sound for every run: a
// command's own fields decide (a PushTag without a name, dropped on replay, leaves the state as
// it was; a text may be empty, dropped too). False for an engine whose graph has an index out of
// range as well as for any run it can make: none of those runs succeeds.
bool MaySetAttributeAfterContent(const ParserProcess& engine);

// The one-pass writer: set it as the engine's record drain, so that records the run can no
// longer discard are checked, escaped and encoded into the output as they arrive; after a
// successful run, Finish writes the rest and closes the document. The bytes are those of
// WriteRecordsAsXml, and so are the refusals (a refused document is reported by Finish and its
// partial output must be dropped by the caller). Only for settings Writes accepts and engines
// MaySetAttributeAfterContent passes. For UTF-8 and UTF-16 no XML library call is made on the
// way (names are checked against the XML 1.0 name tables once per distinct name); UTF-16 is the
// escaped UTF-8 turned into units a block at a time, in the byte order the library gives the
// name (UTF-16BE and its alias big-endian, every other name of its own UTF-16 transcoder
// little-endian), with no byte order mark. Other encodings keep one formatter of the library
// for the run, which writes each character it cannot represent in text as a character
// reference and whose names and header were checked representable before anything is written;
// indented, that formatter gets the very calls the library's serializer makes on its own.
class RecordStreamWriter : public parserprocess::IRecordDrain {
public:
    // Answers the stream the bytes go to, called once when the first bytes leave the writer's
    // buffer (or by Finish); null, with errno set, when no stream can be opened.
    using Opener = std::function<std::FILE*()>;
    enum class Outcome {
        kWritten,
        kRefused,     // the document is not written: see ExplainXmlRefusal for why
        kOpenFailed,  // the opener gave no stream (IoError: its errno)
        kWriteFailed  // writing to the stream failed (IoError: its errno)
    };

    // True for the settings this writer takes: every encoding, but UTF-8 (the default) and
    // UTF-16 only with a header that holds no surrogate. An encoding the library does not know
    // is taken and refused, as WriteRecordsAsXml refuses it.
    // With `pretty`, the indented form SerializeDocument writes with pretty printing.
    static bool Writes(const DocumentSettings& settings, bool pretty = false);

    RecordStreamWriter(const DocumentSettings& settings, Opener open, bool pretty = false);
    ~RecordStreamWriter();
    RecordStreamWriter(const RecordStreamWriter&) = delete;
    RecordStreamWriter& operator=(const RecordStreamWriter&) = delete;

    void Drain(RecordLog& records) override;
    bool TakesRecordsAsFired() const override { return true; }
    void Fired(const RecordView& record) override;
    void FiredPushTag(std::u16string_view name) override;
    void FiredPopTag() override;
    void FiredUtf8Text(std::string_view utf8) override;
    // After a successful run: writes the engine's live records, closes the document and flushes
    // the stream. A refusal wins over a failed stream, as it would have been found before
    // anything was written.
    Outcome Finish(XmlParserProcess& engine);
    int IoError() const noexcept;
    long long Written() const noexcept;  // bytes handed to the stream
    // After a successful run of a pretty writer: what RecordNesting would answer on the whole
    // run's records (those taken and the engine's live ones), refused document or not. A pretty
    // writer stops writing beyond kMaxSerializedDepth, and refuses the document.
    int Nesting(XmlParserProcess& engine);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace korvel
