// The compiled parser file (".gvp"): magic "GorvaParser" (11 raw bytes), int32 version 1, the
// five document settings as counted UTF-16 strings, then the engine block of
// ParserProcess::Save.
#pragma once

#include "runtime/document_settings.h"
#include "runtime/xml_parser_process.h"

namespace korvel {

inline constexpr char kParserFileMagic[] = "GorvaParser";  // written without the terminator
inline constexpr int32_t kParserFileVersion = 1;

enum class ParserFileError {
    kNone,
    kCannotOpen,
    kWrongMagic,
    kWrongVersion,   // the file version (not the engine block's)
    kTruncated,      // header or engine block shorter than its records
    kEngineVersion,  // the engine block's own version is not 1
    kUnknownClass,
    kBadField,
    kIndexOutOfRange,
    kBadCount,
    kWriteFailed,
};
const char* ParserFileErrorText(ParserFileError e) noexcept;

// Writes the whole file to a stream. False at the first failed write.
bool WriteParserFile(IStreamWrite& s, const DocumentSettings& settings, ParserProcess& engine);
// Creates (or truncates) the file at path and writes it; false when it cannot be created or a
// write fails (the partial file stays, as with any failed save).
bool SaveParserFile(const char16_t* path, const DocumentSettings& settings, ParserProcess& engine);

// Reads the header and loads the engine block into `engine`. On failure the engine is left
// empty and `error` says why.
bool ReadParserFile(IStreamRead& s, DocumentSettings& settings, XmlParserProcess& engine,
                    ParserFileError& error);
bool LoadParserFile(const char16_t* path, DocumentSettings& settings, XmlParserProcess& engine,
                    ParserFileError& error);

}  // namespace korvel
