/*
 * Implements XmlOutput: the constructor picks a route once through RouteFor and builds only that
 * route's writer, which the caller sets as the engine's drain for the run. Finish then either
 * closes the document the one-pass writer has been writing, or opens the target and writes the
 * records through the spill, the DOM or WriteRecordsAsXml. The `opened` flag in Writers is shared
 * by both paths and keeps the opener to a single call. ToString is a separate path that needs no
 * instance: it takes its own platform guard and writes into memory.
 */
#include "runtime/xml_output.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "runtime/xml_writer.h"

namespace korvel {

namespace {

using Outcome = XmlOutput::Outcome;
using Status = XmlOutput::Status;

// Only status, error and the temporary flag are set; depth and bytes stay zero.
Outcome Failed(Status status, int error = 0, bool temporary = false) {
    Outcome o;
    o.status = status;
    o.error = error;
    o.temporary = temporary;
    return o;
}

// Pretty printing indents each line by its depth, and the serializer recurses once per level:
// deeper documents are refused before anything is written.
bool TooDeep(int depth, Outcome& o) {
    // Depth equal to kMaxSerializedDepth still passes; one level more is refused and its depth is
    // reported.
    if (depth <= kMaxSerializedDepth) return false;
    o = Failed(Status::kTooDeep);
    o.depth = depth;
    return true;
}

// The records' document through the DOM and the serializer, into memory first so that a
// refusal writes nothing.
bool WriteThroughDom(XmlParserProcess& engine, const DocumentSettings& st, bool pretty,
                     xercesc_3_2::XMLFormatTarget& target) {
    // An empty document means the DOM refused the records; that becomes a refusal, and the target
    // is left untouched.
    GeneratedDocument doc = BuildDocument(engine, st);
    if (!doc) return false;
    StringFormatTarget mem;
    if (!SerializeDocument(doc.get(), st.encoding, pretty, mem)) return false;
    // The target is reached only after serialization has fully succeeded.
    target.writeChars(reinterpret_cast<const XMLByte*>(mem.data.data()), mem.data.size(), nullptr);
    target.flush();
    return true;
}

}  // namespace

// At most one of the two writers is set (stream for kStream, spill for kSpill); both stay null for
// kDom, for kRecords, or when the platform failed.
struct XmlOutput::Writers {
    std::unique_ptr<RecordStreamWriter> stream;
    std::unique_ptr<RecordSpill> spill;
    bool opened = false;  // the opener was called
};

XmlOutput::Route XmlOutput::RouteFor(const XmlParserProcess& engine, const DocumentSettings& st,
                                     bool pretty, bool keepRecords) {
    if (keepRecords) return Route::kRecords;
    // Read once per process, so later changes to the environment have no effect.
    static const bool spillAlways = std::getenv("GORVA_RUN_RECORD_SPILL") != nullptr;
    if (!spillAlways && RecordStreamWriter::Writes(st, pretty) &&
        !MaySetAttributeAfterContent(engine))
        return Route::kStream;
    // Converters that the one-pass writer cannot take go through the DOM when pretty and through
    // the spill otherwise.
    return pretty ? Route::kDom : Route::kSpill;
}

XmlOutput::XmlOutput(const XmlParserProcess& engine, const DocumentSettings& settings, bool pretty,
                     Opener open, bool keepRecords)
    : settings_(settings),
      pretty_(pretty),
      open_(std::move(open)),
      route_(RouteFor(engine, settings, pretty, keepRecords)),
      writers_(std::make_unique<Writers>()) {
    // With no platform, no writer is built, so Drain answers null and Finish answers kIoError.
    if (!platform_.ok()) return;
    if (route_ == Route::kStream) {
        writers_->stream = std::make_unique<RecordStreamWriter>(
            settings_,
            [this]() -> std::FILE* {
                // The flag is set before the call, so a failed open also counts and FinishStream
                // will not try the opener again.
                writers_->opened = true;
                return open_();
            },
            pretty_);
    } else if (route_ == Route::kSpill) {
        writers_->spill = std::make_unique<RecordSpill>(settings_);
    }
}

XmlOutput::~XmlOutput() = default;

parserprocess::IRecordDrain* XmlOutput::Drain() noexcept {
    if (writers_->stream) return writers_->stream.get();
    return writers_->spill.get();
}

XmlOutput::Outcome XmlOutput::Finish(XmlParserProcess& engine) {
    // EIO stands in for an errno, because no library call failed with one.
    if (!platform_.ok()) return Failed(Status::kIoError, EIO);
    return route_ == Route::kStream ? FinishStream(engine) : FinishAfterRun(engine);
}

XmlOutput::Outcome XmlOutput::FinishStream(XmlParserProcess& engine) {
    RecordStreamWriter& writer = *writers_->stream;
    Outcome o;
    // The depth is checked before the writer closes the document.
    if (pretty_ && TooDeep(writer.Nesting(engine), o)) return o;
    switch (writer.Finish(engine)) {
        case RecordStreamWriter::Outcome::kWritten:
            o.bytes = writer.Written();
            return o;
        case RecordStreamWriter::Outcome::kRefused:
            if (!writers_->opened) {
                writers_->opened = true;
                // The opener is called here only so that an unopenable target is reported ahead of
                // the refusal; EIO is used when the opener left errno at zero.
                if (!open_()) return Failed(Status::kIoError, errno ? errno : EIO);
            }
            return Failed(Status::kRefused);
        case RecordStreamWriter::Outcome::kOpenFailed:
        case RecordStreamWriter::Outcome::kWriteFailed:
            break;
    }
    // Open and write failures both carry the errno that the writer recorded.
    return Failed(Status::kIoError, writer.IoError());
}

XmlOutput::Outcome XmlOutput::FinishAfterRun(XmlParserProcess& engine) {
    Outcome o;
    if (pretty_ && TooDeep(RecordNesting(engine), o)) return o;
    writers_->opened = true;
    std::FILE* f = open_();
    if (!f) return Failed(Status::kIoError, errno ? errno : EIO);
    StdioFormatTarget target(f);
    bool written;
    // kDom is always pretty; kRecords goes through the DOM when pretty and through
    // WriteRecordsAsXml otherwise.
    if (route_ == Route::kSpill)
        written = writers_->spill->Finish(engine, target);
    else if (pretty_)
        written = WriteThroughDom(engine, settings_, true, target);
    else
        written = WriteRecordsAsXml(engine, settings_, target);
    if (!written) {
        // Running out of memory is checked first, so it is never reported as a refusal.
        if (XmlOutOfMemory()) throw std::bad_alloc();
        if (writers_->spill && writers_->spill->IoError())
            return Failed(Status::kIoError, writers_->spill->IoError(), true);
        return Failed(Status::kRefused);
    }
    // Write errors on the target are collected by the target and checked only once the whole
    // document has been written.
    if (target.failed()) return Failed(Status::kIoError, target.error());
    o.bytes = target.written();
    return o;
}

XmlOutput::Outcome XmlOutput::ToString(XmlParserProcess& engine, const DocumentSettings& settings,
                                       bool pretty, std::string& bytes) {
    XmlPlatform platform;
    Outcome o;
    if (!platform.ok()) return Failed(Status::kIoError, EIO);
    if (pretty && TooDeep(RecordNesting(engine), o)) return o;
    StringFormatTarget target;
    const bool written = pretty ? WriteThroughDom(engine, settings, true, target)
                                : WriteRecordsAsXml(engine, settings, target);
    if (!written) {
        if (XmlOutOfMemory()) throw std::bad_alloc();
        return Failed(Status::kRefused);
    }
    // `bytes` is replaced only on success; a refusal leaves it as it was.
    bytes = std::move(target.data);
    o.bytes = static_cast<long long>(bytes.size());
    return o;
}

}  // namespace korvel
