#include "text_input.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "runtime/parser_process.h"

namespace gorva_run {

namespace {

constexpr size_t kChunk = 1 << 20;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where the system gives huge pages on request, a long text takes them: filling 4 KiB pages
// one fault at a time costs more than decoding (or reading) into them. A hint only.
void AskForHugePages(const void* at, size_t bytes) {
    const auto begin = reinterpret_cast<uintptr_t>(at);
    const uintptr_t end = begin + bytes;
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1), to = end & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

bool ParseEncoding(const std::string& name, korvel::TextEncoding& out, bool* utf16BigEndian) {
    const std::string n = Lower(name);
    bool bigEndian = false;
    if (n == "utf-8" || n == "utf8") {
        out = korvel::TextEncoding::kUtf8;
    } else if (n == "shift_jis" || n == "shift-jis" || n == "sjis" || n == "cp932" ||
               n == "windows-31j" || n == "ms932") {
        out = korvel::TextEncoding::kCp932;
    } else if (n == "utf-16" || n == "utf16" || n == "utf-16le" || n == "utf16le") {
        out = korvel::TextEncoding::kUtf16;
    } else if (n == "utf-16be" || n == "utf16be") {
        out = korvel::TextEncoding::kUtf16;
        bigEndian = true;
    } else {
        return false;
    }
    if (utf16BigEndian) *utf16BigEndian = bigEndian;
    return true;
}

const char* EncodingName(korvel::TextEncoding enc) {
    switch (enc) {
        case korvel::TextEncoding::kUtf8:
            return "UTF-8";
        case korvel::TextEncoding::kCp932:
            return "Shift_JIS";
        case korvel::TextEncoding::kUtf16:
            return "UTF-16";
    }
    return "the input encoding";
}

bool ReadText(std::FILE* f, korvel::TextEncoding enc, korvel::string& text, std::string& error,
              Undecodable* undecodable, size_t maxUnits, bool utf16BigEndian) {
    text.clear();
    korvel::TextDecoder decoder(enc);
    if (utf16BigEndian) decoder.AssumeBigEndian();
    if (!decoder.Ready()) {
        error = "the Shift_JIS decoder (iconv CP932) is not available";
        return false;
    }
    // In UTF-8 and CP932 a zero byte is always the NUL character (CP932's second bytes are
    // never 0), so the chunk is cut there before decoding; in UTF-16 the decoded text is
    // searched.
    const bool byteNul = enc != korvel::TextEncoding::kUtf16;
    // A regular file tells how many units its text can have at most (one per byte, one per two
    // in UTF-16), so the text is allocated once instead of grown by copies. The reservation
    // only claims address space: pages are touched as the text fills them, so a sparse file
    // that ends at its first NUL costs no memory.
    struct stat st;
    if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto bytes = static_cast<unsigned long long>(st.st_size);
        const unsigned long long units =
            enc == korvel::TextEncoding::kUtf16 ? bytes / 2 + 1 : bytes;
        text.reserve(static_cast<size_t>(
            std::min<unsigned long long>(units, std::min<size_t>(maxUnits, SIZE_MAX / 4) + 1)));
        AskForHugePages(text.data(), text.capacity() * sizeof(char16_t));
    }
    // Filled by each read before it is decoded: never zero-filled.
    const std::unique_ptr<char[]> buf(new char[kChunk]);
    for (;;) {
        const size_t got = std::fread(buf.get(), 1, kChunk, f);
        if (got < kChunk && std::ferror(f)) {
            error = std::strerror(errno);
            return false;
        }
        size_t use = got;
        if (byteNul)
            if (const void* nul = std::memchr(buf.get(), 0, got))
                use = static_cast<size_t>(static_cast<const char*>(nul) - buf.get());
        const size_t before = text.size();
        decoder.Decode(std::string_view(buf.get(), use), text);
        if (use < got) break;
        if (!byteNul && text.find(u'\0', before) != korvel::string::npos) break;
        if (got < kChunk || text.size() > maxUnits) break;
    }
    decoder.Finish(text);
    // Decoding UTF-8 or CP932 makes a NUL only of a zero byte, and none was decoded.
    if (!byteNul) korvel::CutAtFirstNul(text);
    if (undecodable) {
        // A replacement beyond the cut (UTF-16's odd last byte after a NUL) is not in the text.
        const bool inText = decoder.Replacements() > 0 && decoder.FirstReplacement() < text.size();
        undecodable->count = inText ? decoder.Replacements() : 0;
        undecodable->first = inText ? decoder.FirstReplacement() : 0;
    }
    return true;
}

bool ReadBytes(std::FILE* f, InputBytes& bytes, std::string& error, size_t maxBytes) {
    // A regular file is read into a buffer of its size (never zero-filled: pages are touched
    // only by the read); whatever else comes (a pipe, a file that grew meanwhile) makes the
    // buffer twice as large whenever it is full.
    size_t capacity = kChunk;
    struct stat st;
    if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        capacity = static_cast<size_t>(
            std::min<unsigned long long>(static_cast<unsigned long long>(st.st_size) + 1,
                                         std::min<size_t>(maxBytes, SIZE_MAX / 4) + 1));
    bytes.data.reset(new char[capacity]);
    AskForHugePages(bytes.data.get(), capacity);
    bytes.size = 0;
    for (;;) {
        if (bytes.size == capacity) {
            capacity *= 2;
            std::unique_ptr<char[]> grown(new char[capacity]);
            AskForHugePages(grown.get(), capacity);
            std::memcpy(grown.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(grown);
        }
        char* to = bytes.data.get() + bytes.size;
        const size_t want = capacity - bytes.size;
        const size_t got = std::fread(to, 1, want, f);
        if (got < want && std::ferror(f)) {
            error = std::strerror(errno);
            return false;
        }
        if (const void* nul = std::memchr(to, 0, got)) {
            bytes.size += static_cast<size_t>(static_cast<const char*>(nul) - to);
            break;
        }
        bytes.size += got;
        if (got < want || bytes.size > maxBytes) break;
    }
    return true;
}

void DecodeBytes(std::string_view bytes, korvel::TextEncoding enc, korvel::string& text,
                 Undecodable* undecodable, korvel::parserprocess::IRunTextRelease* release,
                 bool utf16BigEndian) {
    text.clear();
    korvel::TextDecoder decoder(enc);
    if (utf16BigEndian) decoder.AssumeBigEndian();
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
        std::string_view piece = bytes.substr(at, kChunk);
        const size_t nul = piece.find('\0');
        decoder.Decode(piece.substr(0, nul), text);
        if (nul != std::string_view::npos) break;
        if (release) release->Passed(at + piece.size());
    }
    decoder.Finish(text);
    if (undecodable) {
        undecodable->count = decoder.Replacements();
        undecodable->first = decoder.Replacements() > 0 ? decoder.FirstReplacement() : 0;
    }
}

}  // namespace gorva_run
