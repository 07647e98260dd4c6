#include "app/text_decode.h"

#include <memory>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

namespace gorva {

korvel::string DecodeTestCode(const std::string& bytes, TestEncoding encoding) {
    korvel::string text;
    if (encoding != kEncodingShiftJis && encoding != kEncodingUtf8) return text;
    korvel::TextDecoder decoder(encoding == kEncodingShiftJis ? korvel::TextEncoding::kCp932
                                                              : korvel::TextEncoding::kUtf8);
    text.reserve(bytes.size());
    decoder.Decode(bytes, text);
    decoder.Finish(text);
    korvel::CutAtFirstNul(text);
    return text;
}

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
        if (code != XMLTransService::Ok || !xc) return QString();
        QString out;
        out.reserve(static_cast<qsizetype>(bytes.size()));
        std::u16string chunk(kBlock, u'\0');
        std::string sizes(kBlock, '\0');
        const auto* data = reinterpret_cast<const XMLByte*>(bytes.data());
        for (XMLSize_t at = 0; at < bytes.size();) {
            XMLSize_t eaten = 0;
            const XMLSize_t made =
                xc->transcodeFrom(data + at, bytes.size() - at, chunk.data(), kBlock, eaten,
                                  reinterpret_cast<unsigned char*>(sizes.data()));
            if (eaten == 0) return QString();  // a character cut off at the end
            out.append(QStringView(chunk.data(), static_cast<qsizetype>(made)));
            at += eaten;
        }
        if (out.startsWith(QChar(0xFEFF))) out.remove(0, 1);
        return out;
    } catch (...) {
        return QString();
    }
}

}  // namespace gorva
