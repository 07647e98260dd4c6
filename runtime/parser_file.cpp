/*
 * Writes and reads compiled parser files: a magic string, a file version, the five document
 * settings as strings, then the engine's own block. Reading checks these parts in that order and
 * reports the first failure as a ParserFileError, which ParserFileErrorText turns into a message.
 * On a header failure the engine is set to zero parsers and start parser -1. A failure inside the
 * engine block is translated from the engine's LoadError. The caller's settings are assigned only
 * after everything has loaded. SaveParserFile and LoadParserFile wrap these functions around file
 * streams.
 */
#include "runtime/parser_file.h"

#include <string_view>

#include "base/file_stream.h"
#include "base/stream_io.h"

namespace korvel {

namespace {
// sizeof counts the array's terminating NUL, which the file does not store.
constexpr std::string_view kMagic(kParserFileMagic, sizeof(kParserFileMagic) - 1);

// The engine's kWrongVersion refers to its own block version, so it maps to kEngineVersion to keep
// it distinct from the file version. A value outside the enumeration falls back to kTruncated.
ParserFileError FromLoadError(parserprocess::LoadError e) {
    using parserprocess::LoadError;
    switch (e) {
        case LoadError::kNone:
            return ParserFileError::kNone;
        case LoadError::kTruncated:
            return ParserFileError::kTruncated;
        case LoadError::kWrongVersion:
            return ParserFileError::kEngineVersion;
        case LoadError::kUnknownClass:
            return ParserFileError::kUnknownClass;
        case LoadError::kBadField:
            return ParserFileError::kBadField;
        case LoadError::kIndexOutOfRange:
            return ParserFileError::kIndexOutOfRange;
        case LoadError::kBadCount:
            return ParserFileError::kBadCount;
    }
    return ParserFileError::kTruncated;
}
}  // namespace

const char* ParserFileErrorText(ParserFileError e) noexcept {
    switch (e) {
        case ParserFileError::kNone:
            return "no error";
        case ParserFileError::kCannotOpen:
            return "cannot open the file";
        case ParserFileError::kWrongMagic:
            return "wrong magic (not a compiled parser file)";
        case ParserFileError::kWrongVersion:
            return "wrong file version (only version 1 is known)";
        case ParserFileError::kTruncated:
            return "truncated file";
        case ParserFileError::kEngineVersion:
            return "wrong engine block version (only 1 is known)";
        case ParserFileError::kUnknownClass:
            return "unknown command or condition class";
        case ParserFileError::kBadField:
            return "truncated or damaged command or condition fields";
        case ParserFileError::kIndexOutOfRange:
            return "node or parser index out of range";
        case ParserFileError::kBadCount:
            return "negative count";
        case ParserFileError::kWriteFailed:
            return "write failed";
    }
    return "unknown error";
}

bool WriteParserFile(IStreamWrite& s, const DocumentSettings& st, ParserProcess& engine) {
    // The order must match ReadParserFile exactly: magic, version, documentTag, encoding,
    // doctypeName, publicId, systemId, engine block. && stops at the first failed write.
    return WriteMagic(s, kMagic) && WriteInt32(s, kParserFileVersion) &&
           WriteString(s, st.documentTag) && WriteString(s, st.encoding) &&
           WriteString(s, st.doctypeName) && WriteString(s, st.publicId) &&
           WriteString(s, st.systemId) && engine.Save(&s);
}

bool SaveParserFile(const char16_t* path, const DocumentSettings& settings, ParserProcess& engine) {
    FileWriter w;
    if (!w.Open(path)) return false;
    const bool ok = WriteParserFile(w, settings, engine);
    // Close is called even after a failed write. The result is true only when both the writes and
    // the close succeeded.
    return w.Close() && ok;
}

bool ReadParserFile(IStreamRead& s, DocumentSettings& settings, XmlParserProcess& engine,
                    ParserFileError& error) {
    char magic[sizeof(kParserFileMagic) - 1];
    const int got = s.Read(magic, 1, static_cast<int>(sizeof magic), false);
    // A short read is classified by its content. For example, three bytes equal to the start of
    // the magic mean a truncated file, while three bytes that differ mean the wrong magic.
    if (got != static_cast<int>(sizeof magic)) {
        // A prefix of the magic is a truncated file; anything else is not ours.
        error = kMagic.substr(0, static_cast<size_t>(got)) ==
                        std::string_view(magic, static_cast<size_t>(got))
                    ? ParserFileError::kTruncated
                    : ParserFileError::kWrongMagic;
        if (got == 0) error = ParserFileError::kTruncated;
        // Empties the engine: zero parsers and start parser -1.
        engine.SetParserCount(0);
        engine.SetStartParser(-1);
        return false;
    }
    if (std::string_view(magic, sizeof magic) != kMagic) {
        error = ParserFileError::kWrongMagic;
        engine.SetParserCount(0);
        engine.SetStartParser(-1);
        return false;
    }
    int32_t version;
    DocumentSettings st;
    // A failed version read is not reported as a wrong version; headerOk carries it on to the
    // truncated case below.
    bool headerOk = ReadInt32(s, version);
    if (headerOk && version != kParserFileVersion) {
        error = ParserFileError::kWrongVersion;
        engine.SetParserCount(0);
        engine.SetStartParser(-1);
        return false;
    }
    headerOk = headerOk && ReadString(s, st.documentTag) && ReadString(s, st.encoding) &&
               ReadString(s, st.doctypeName) && ReadString(s, st.publicId) &&
               ReadString(s, st.systemId);
    if (!headerOk) {
        error = ParserFileError::kTruncated;
        engine.SetParserCount(0);
        engine.SetStartParser(-1);
        return false;
    }
    // The engine is not reset here; the error comes from the engine's own last load error.
    if (!engine.Load(&s)) {
        error = FromLoadError(engine.LastLoadError());
        return false;
    }
    // Assigned only now, so every failed read leaves the caller's settings unchanged.
    settings = std::move(st);
    error = ParserFileError::kNone;
    return true;
}

bool LoadParserFile(const char16_t* path, DocumentSettings& settings, XmlParserProcess& engine,
                    ParserFileError& error) {
    FileReader r;
    // In this case the engine is left untouched, unlike the header failures in ReadParserFile.
    if (!r.Open(path)) {
        error = ParserFileError::kCannotOpen;
        return false;
    }
    return ReadParserFile(r, settings, engine, error);
}

}  // namespace korvel
