/*
 * Holds the table of the nine looks shown in the menu and applies one of them. ApplyLook switches
 * the application to the Fusion style and builds a palette from the look's window, base and
 * highlight colours through MakePalette. It then derives disabled text colours from the finished
 * palette and installs it for the whole application. Ids it does not know get the same palette as
 * 215.
 */
#include "app/looks.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace gorva {

const Look* Looks() {
    // The table is a function-local static, built on the first call and kept for the program's
    // lifetime, so the returned pointer stays valid.
    static const Look looks[] = {
        {210, QStringLiteral("Windows 2000(&2)")},
        {211, QStringLiteral("Office XP(&X)")},
        {212, QStringLiteral("Windows XP(&W)")},
        {213, QStringLiteral("Office 2003(&3)")},
        {214, QStringLiteral("Visual Studio .NET 2005(&5)")},
        {215, QStringLiteral("ブルー スタイル(&B)")},
        {216, QStringLiteral("ブラック スタイル(&L)")},
        {217, QStringLiteral("シルバー スタイル(&S)")},
        {218, QStringLiteral("アクア スタイル(&A)")},
    };
    return looks;
}

namespace {

// The colour t of the way from a to b (0: a, 1: b).
QColor Mix(const QColor& a, const QColor& b, double t) {
    // Results are rounded to nearest: mixing 0 and 255 at t = 0.55 gives 140.25 + 0.5, which
    // truncates to 140.
    auto at = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
    return QColor(at(a.red(), b.red()), at(a.green(), b.green()), at(a.blue(), b.blue()));
}

// Disabled texts sit halfway between their enabled colour and what they are drawn on, so they
// read as greyed in dark and light looks alike (lightening black does nothing).
void SetDisabledColours(QPalette& p) {
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
        {QPalette::Text, QPalette::Base},
        {QPalette::WindowText, QPalette::Window},
        {QPalette::ButtonText, QPalette::Button}};
    for (auto [text, ground] : roles)
        p.setColor(QPalette::Disabled, text,
                   Mix(p.color(QPalette::Active, text), p.color(QPalette::Active, ground), 0.55));
}

// A palette from a window colour, a base colour, a highlight and the text colours.
QPalette MakePalette(QColor window, QColor base, QColor highlight, QColor text = Qt::black,
                     QColor button = QColor()) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // Alternate rows are a shade darker than the base, since darker(104) divides the lightness by
    // 1.04.
    p.setColor(QPalette::AlternateBase, base.darker(104));
    p.setColor(QPalette::Text, text);
    // The default QColor is invalid, so a look that gives no button colour has buttons in its
    // window colour.
    p.setColor(QPalette::Button, button.isValid() ? button : window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    // Light highlights (lightness above 150) get black selected text and darker ones get white.
    // For example, (251, 230, 148) has lightness 199 and gets black, while (10, 36, 106) has
    // lightness 58 and gets white.
    p.setColor(QPalette::HighlightedText, highlight.lightness() > 150 ? Qt::black : Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    return p;
}

}  // namespace

void ApplyLook(int id) {
    // The style is recreated on every call, before the palette is replaced.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    switch (id) {
        case 210:
            p = MakePalette(QColor(212, 208, 200), Qt::white, QColor(10, 36, 106));
            break;
        case 211:
            p = MakePalette(QColor(236, 233, 216), Qt::white, QColor(49, 106, 197));
            break;
        case 212:
            p = MakePalette(QColor(236, 233, 216), Qt::white, QColor(49, 106, 197), Qt::black,
                            QColor(244, 243, 238));
            break;
        case 213:
            p = MakePalette(QColor(196, 218, 250), Qt::white, QColor(251, 230, 148), Qt::black);
            break;
        case 214:
            p = MakePalette(QColor(240, 240, 234), Qt::white, QColor(51, 153, 255));
            break;
        case 216:
            p = MakePalette(QColor(83, 83, 83), QColor(235, 235, 235), QColor(255, 190, 90),
                            Qt::black, QColor(200, 200, 200));
            // Window text turns white on the dark window colour, while Text stays black on the
            // light base.
            p.setColor(QPalette::WindowText, Qt::white);
            break;
        case 217:
            p = MakePalette(QColor(221, 224, 232), Qt::white, QColor(255, 213, 120));
            break;
        case 218:
            p = MakePalette(QColor(196, 226, 236), Qt::white, QColor(60, 160, 200));
            break;
        case 215:
        // 215 shares the default branch, so any id outside 210 … 218 also gets this palette.
        default:
            p = MakePalette(QColor(213, 228, 242), Qt::white, QColor(255, 213, 120));
            break;
    }
    SetDisabledColours(p);
    QApplication::setPalette(p);
}

}  // namespace gorva
