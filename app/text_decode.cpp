/*
 * Converts test-text bytes to text and back for the three stored encodings, and decodes XML
 * through Xerces-C. A run decodes the whole buffer and keeps only the part before the first NUL.
 * Editing decodes the buffer, then re-encodes it with EncodeTestText and compares the bytes, so a
 * text is offered for saving only when it gives back its file exactly. EncodeTestText writes
 * UTF-8, UTF-16 in either byte order, or CP932 through iconv. Row and column placeholders are
 * filled 1-based, and XML is decoded in fixed blocks by a transcoder chosen by encoding name.
 */
#include "app/text_decode.h"

#include <iconv.h>

#include <bit>
#include <memory>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

namespace gorva {

namespace {

bool Known(TestEncoding encoding) {
    return encoding == kEncodingShiftJis || encoding == kEncodingUtf8 || encoding == kEncodingUtf16;
}

// Any value other than Shift_JIS or UTF-16 maps to UTF-8, so callers check Known first.
korvel::TextEncoding Runtime(TestEncoding encoding) {
    return encoding == kEncodingShiftJis ? korvel::TextEncoding::kCp932
           : encoding == kEncodingUtf16  ? korvel::TextEncoding::kUtf16
                                         : korvel::TextEncoding::kUtf8;
}

korvel::string DecodeWhole(const std::string& bytes, TestEncoding encoding) {
    korvel::string text;
    korvel::TextDecoder decoder(Runtime(encoding));
    // This is an upper bound on the UTF-16 units produced: each UTF-16 unit takes two bytes (10
    // bytes give at most 5 units), and no UTF-8 or CP932 byte yields more than one unit.
    text.reserve(encoding == kEncodingUtf16 ? bytes.size() / 2 : bytes.size());
    decoder.Decode(bytes, text);
    decoder.Finish(text);
    return text;
}

// Shift_JIS has no mark. For UTF-16, either byte order counts.
bool HasMark(const std::string& bytes, TestEncoding encoding) {
    if (encoding == kEncodingUtf8) return bytes.starts_with("\xEF\xBB\xBF");
    if (encoding == kEncodingUtf16)
        return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    return false;
}

// UTF-16 to CP932 through iconv; false at the first character the code page lacks.
bool ToCp932(std::u16string_view text, std::string& out) {
    // The view's code units are read as raw memory, so the source charset names the host's own
    // byte order.
    iconv_t cd =
        ::iconv_open("CP932", std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE");
    // iconv_open signals failure with (iconv_t)-1, for example when the system has no CP932
    // converter. That counts as a refusal.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    auto* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    // iconv counts in bytes, which is two per char16_t.
    size_t inLeft = text.size() * 2;
    bool ok = true;
    char block[1 << 14];
    while (inLeft > 0) {
        char* to = block;
        size_t room = sizeof block;
        // E2BIG only means the 16 KiB block is full: its bytes are appended and the loop goes on.
        // Any other error stops the conversion, after the bytes converted so far have been
        // appended.
        const size_t r = ::iconv(cd, &in, &inLeft, &to, &room);
        out.append(block, static_cast<size_t>(to - block));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    ::iconv_close(cd);
    return ok;
}

size_t CountOf(std::u16string_view text, std::u16string_view what) {
    size_t n = 0;
    // Counts non-overlapping matches, because each search resumes just past the previous one. For
    // example, "\r\n\r\n" holds 2 of "\r\n".
    for (size_t at = text.find(what); at != text.npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

bool HasLoneSurrogate(std::u16string_view text) {
    return korvel::FindLoneSurrogate(text) != std::u16string_view::npos;
}

}  // namespace

korvel::string DecodeTestCode(const std::string& bytes, TestEncoding encoding) {
    // Unknown stored values decode to an empty text rather than to a guess.
    if (!Known(encoding)) return {};
    korvel::string text = DecodeWhole(bytes, encoding);
    korvel::CutAtFirstNul(text);
    return text;
}

EditableText DecodeForEditing(const std::string& bytes, TestEncoding encoding) {
    EditableText e;
    if (!Known(encoding)) {
        e.readOnlyReason =
            QStringLiteral("設定の文字コード (%1) を読めません。").arg(int(encoding));
        return e;
    }
    // This decoder is made only to ask whether the converter exists. The text itself is decoded by
    // DecodeWhole.
    korvel::TextDecoder probe(Runtime(encoding));
    if (!probe.Ready()) {
        e.readOnlyReason = QStringLiteral("このシステムには Shift_JIS の変換器がありません。");
        return e;
    }
    e.text = DecodeWhole(bytes, encoding);
    // The byte order comes only from an FE FF mark. Unmarked UTF-16 is decoded and re-encoded
    // little-endian, so the round trip still matches.
    e.byteOrderMark = HasMark(bytes, encoding);
    // The text must give back the very bytes it came from, or a save would change what the
    // user never touched: bytes that do not decode, or a code page's second spelling of a
    // character.
    e.bigEndian = encoding == kEncodingUtf16 && bytes.starts_with("\xFE\xFF");
    std::string again;
    // Passing no `why` is enough here, because the reason is rebuilt from the first differing
    // byte.
    if (!EncodeTestText(e.text, encoding, e.byteOrderMark, e.bigEndian, again, nullptr) ||
        again != bytes) {
        // `at` stops at the first differing index, or at the shorter length when one buffer is a
        // prefix of the other. It is shown 1-based: if bytes 0–4 match, the message names byte 6.
        size_t at = 0;
        while (at < bytes.size() && at < again.size() && bytes[at] == again[at]) ++at;
        e.readOnlyReason =
            QStringLiteral("%1 バイト目からを設定の文字コードで読めません。").arg(at + 1);
        return e;
    }
    // The editor keeps lines, not line ends: a NUL (where runs end the text), a lone carriage
    // return or line and paragraph separators would not survive an edit.
    const std::u16string_view t = e.text;
    // Only the first problem found is reported, tested in the order NUL, separators, line ends.
    if (t.find(u'\0') != t.npos)
        e.readOnlyReason = QStringLiteral("NUL 文字を含みます (実行はその前までを読みます)。");
    else if (t.find(u'\u2028') != t.npos || t.find(u'\u2029') != t.npos)
        e.readOnlyReason = QStringLiteral("行区切り文字 (U+2028, U+2029) を含みます。");
    else {
        const size_t crlf = CountOf(t, u"\r\n");
        // The "\r" count includes the CRs inside CRLFs. So cr == crlf means there is no lone CR,
        // and a file with any CRLF must use CRLF for every LF. For example, "a\r\nb\nc" gives crlf
        // 1, cr 1, lf 2, which is mixed; pure LF gives 0, 0, n and passes.
        const size_t cr = CountOf(t, u"\r"), lf = CountOf(t, u"\n");
        if (cr != crlf || (crlf > 0 && lf != crlf))
            e.readOnlyReason = QStringLiteral("改行コードが混在しています。");
    }
    return e;
}

bool EncodeTestText(std::u16string_view text, TestEncoding encoding, bool byteOrderMark,
                    bool bigEndian, std::string& bytes, QString* why) {
    // On a CP932 refusal, `bytes` may still hold the output converted before the bad character.
    bytes.clear();
    auto refuse = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    switch (encoding) {
        case kEncodingUtf8:
            if (HasLoneSurrogate(text))
                return refuse(
                    QStringLiteral("UTF-8 で表せない文字 (対のないサロゲート) があります。"));
            // The mark is written only when asked for; the UTF-8 branch ignores `bigEndian`.
            if (byteOrderMark) bytes = "\xEF\xBB\xBF";
            bytes += korvel::ToUtf8(text);
            return true;
        case kEncodingUtf16: {
            bytes.reserve(text.size() * 2 + 2);
            // With `bigEndian` false, U+FEFF is written as FF FE: its high byte 0xFE goes to
            // pair[1].
            const int high = bigEndian ? 0 : 1;  // where a unit's high byte goes
            auto put = [&](char16_t c) {
                char pair[2];
                pair[high] = static_cast<char>(c >> 8);
                pair[1 - high] = static_cast<char>(c & 0xFF);
                bytes.append(pair, 2);
            };
            // The mark goes through `put`, so it always matches the byte order of the text.
            if (byteOrderMark) put(u'\uFEFF');
            for (char16_t c : text) put(c);
            return true;
        }
        case kEncodingShiftJis:
            // CP932 has no mark, so `byteOrderMark` is ignored here.
            if (!ToCp932(text, bytes))
                return refuse(QStringLiteral("Shift_JIS で表せない文字があります。"));
            return true;
        // Covers stored values outside the three encodings.
        default:
            return refuse(
                QStringLiteral("設定の文字コード (%1) で書けません。").arg(int(encoding)));
    }
}

// Row and column arrive zero-based. For example, row 0 and column 4 turn "[%row]" into "1" and
// "[%column]" into "5".
korvel::string WithRowColumn(korvel::string text, int row, int column) {
    auto num = [](int v) { return korvel::FromUtf8(std::to_string(v)); };
    korvel::ReplaceAll(text, u"[%row]", num(row + 1));
    korvel::ReplaceAll(text, u"[%column]", num(column + 1));
    return text;
}

QString DecodeXml(const std::string& bytes, const QString& encoding) {
    using namespace xercesc_3_2;
    constexpr XMLSize_t kBlock = 1 << 14;
    try {
        XMLTransService::Codes code = XMLTransService::Ok;
        std::unique_ptr<XMLTranscoder> xc(XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
            reinterpret_cast<const XMLCh*>(encoding.utf16()), code, kBlock,
            XMLPlatformUtils::fgMemoryManager));
        // An unknown encoding name leaves a non-Ok code or a null transcoder.
        if (code != XMLTransService::Ok || !xc) return QString();
        QString out;
        out.reserve(static_cast<qsizetype>(bytes.size()));
        std::u16string chunk(kBlock, u'\0');
        // transcodeFrom fills this with per-character byte counts; they are not read afterwards.
        std::string sizes(kBlock, '\0');
        const auto* data = reinterpret_cast<const XMLByte*>(bytes.data());
        for (XMLSize_t at = 0; at < bytes.size();) {
            XMLSize_t eaten = 0;
            const XMLSize_t made =
                xc->transcodeFrom(data + at, bytes.size() - at, chunk.data(), kBlock, eaten,
                                  reinterpret_cast<unsigned char*>(sizes.data()));
            // Without this check, a call that consumes nothing would leave `at` where it is and
            // the loop would never end.
            if (eaten == 0) return QString();  // a character cut off at the end
            out.append(QStringView(chunk.data(), static_cast<qsizetype>(made)));
            at += eaten;
        }
        // The mark is tested after decoding, as U+FEFF, so it is dropped for any encoding whose
        // mark decodes to that character.
        if (out.startsWith(QChar(0xFEFF))) out.remove(0, 1);
        return out;
    } catch (...) {
        return QString();
    }
}

}  // namespace gorva
