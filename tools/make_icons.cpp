// Draws the eleven node icons of the parser canvas and writes them as Photoshop files
// (80 x 33, 8-bit RGB with an alpha channel, 96 dpi resolution resource) into
// resources/PSD/NODE_*.psd. Every other icon is stored PackBits-compressed, the rest raw, so
// that both decoding paths of the loader run in the product.
//
// Usage: make-icons OUTPUT_DIR
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 80, kHeight = 33;

struct Icon {
    const char* resource;
    const char* label;  // empty: no text
    bool command;       // green command look; false: the pale yellow Start/End look
    bool input, output;
};

const Icon kIcons[] = {
    {"NODE_START", "Start", false, false, true},
    {"NODE_END", "End", false, true, false},
    {"NODE_NONE", "", true, true, true},
    {"NODE_CLEARTEXT", "ClearText", true, true, true},
    {"NODE_PUSHTAG", "PushTag", true, true, true},
    {"NODE_POPTAG", "PopTag", true, true, true},
    {"NODE_SETATTR", "SetAttr", true, true, true},
    {"NODE_SETATTRTEXT", "SetAttrText", true, true, true},
    {"NODE_SETTEXT", "SetText", true, true, true},
    {"NODE_PUSHTEXT", "PushText", true, true, true},
    {"NODE_POPTEXT", "PopText", true, true, true},
};

QImage Draw(const Icon& icon) {
    QImage img(kWidth, kHeight, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor fill = icon.command ? QColor(222, 246, 222) : QColor(255, 250, 204);
    const QColor ink = icon.command ? QColor(0, 128, 0) : QColor(0, 0, 0);
    // The ellipse fills the box but for room for the arrow ticks at the two ends.
    p.setPen(QPen(ink, 1.2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(4.5, 1.5, kWidth - 9, kHeight - 3));
    auto tick = [&](double x) {  // a small arrow head pointing right, its tip at x
        QPainterPath head;
        head.moveTo(x, kHeight / 2.0);
        head.lineTo(x - 4.5, kHeight / 2.0 - 3.5);
        head.lineTo(x - 4.5, kHeight / 2.0 + 3.5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(head);
    };
    if (icon.input) tick(6.0);
    if (icon.output) tick(kWidth - 0.5);
    if (*icon.label) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(10);
        f.setHintingPreference(QFont::PreferFullHinting);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(6, 0, kWidth - 12, kHeight), Qt::AlignCenter,
                   QString::fromLatin1(icon.label));
    }
    return img;
}

class Writer {
public:
    void u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v) { u8(v >> 8), u8(v); }
    void u32(uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
    void raw(const char* s, size_t n) { b.insert(b.end(), s, s + n); }
    std::vector<unsigned char> b;
};

// PackBits of one row: runs of 3 or more equal bytes become repeats, the rest literals.
std::vector<unsigned char> PackRow(const unsigned char* row, int n) {
    std::vector<unsigned char> out;
    for (int i = 0; i < n;) {
        int run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<unsigned char>(1 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        int lit = 0;
        while (i + lit < n && lit < 128) {
            if (i + lit + 2 < n && row[i + lit] == row[i + lit + 1] &&
                row[i + lit] == row[i + lit + 2])
                break;
            ++lit;
        }
        out.push_back(static_cast<unsigned char>(lit - 1));
        out.insert(out.end(), row + i, row + i + lit);
        i += lit;
    }
    return out;
}

std::vector<unsigned char> Psd(const QImage& img, bool packbits) {
    Writer w;
    w.raw("8BPS", 4);
    w.u16(1);
    for (int i = 0; i < 6; ++i) w.u8(0);
    w.u16(4);  // R, G, B, A
    w.u32(kHeight);
    w.u32(kWidth);
    w.u16(8);
    w.u16(3);  // RGB
    w.u32(0);  // no colour mode data
    // Image resources: one block, resolution information (1005), 96 dpi both ways.
    w.u32(28);
    w.raw("8BIM", 4);
    w.u16(1005);
    w.u8(0), w.u8(0);  // empty name, padded to even
    w.u32(16);
    w.u32(96u << 16), w.u16(1), w.u16(1);
    w.u32(96u << 16), w.u16(1), w.u16(1);
    w.u32(0);  // no layers
    // Planes, straight (not premultiplied) colour.
    std::vector<unsigned char> planes[4];
    for (auto& pl : planes) pl.resize(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgb c = img.pixel(x, y);
            const int i = y * kWidth + x;
            planes[0][i] = qRed(c), planes[1][i] = qGreen(c), planes[2][i] = qBlue(c);
            planes[3][i] = qAlpha(c);
        }
    w.u16(packbits ? 1 : 0);
    if (!packbits) {
        for (auto& pl : planes) w.b.insert(w.b.end(), pl.begin(), pl.end());
    } else {
        std::vector<std::vector<unsigned char>> rows;
        for (auto& pl : planes)
            for (int y = 0; y < kHeight; ++y) rows.push_back(PackRow(&pl[y * kWidth], kWidth));
        for (auto& r : rows) w.u16(static_cast<unsigned>(r.size()));
        for (auto& r : rows) w.b.insert(w.b.end(), r.begin(), r.end());
    }
    return w.b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icons OUTPUT_DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int index = 0;
    for (const Icon& icon : kIcons) {
        const std::vector<unsigned char> bytes = Psd(Draw(icon), index++ % 2 == 1);
        const std::string path = std::string(argv[1]) + "/" + icon.resource + ".psd";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "make-icons: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    }
    return 0;
}
