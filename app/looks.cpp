#include "app/looks.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace gorva {

const Look* Looks() {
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

// A palette from a window colour, a base colour, a highlight and the text colours.
QPalette MakePalette(QColor window, QColor base, QColor highlight, QColor text = Qt::black,
                     QColor button = QColor()) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, base.darker(104));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button.isValid() ? button : window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, highlight.lightness() > 150 ? Qt::black : Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, text.lighter(250));
    p.setColor(QPalette::Disabled, QPalette::WindowText, text.lighter(250));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, text.lighter(250));
    return p;
}

}  // namespace

void ApplyLook(int id) {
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
            p.setColor(QPalette::WindowText, Qt::white);
            break;
        case 217:
            p = MakePalette(QColor(221, 224, 232), Qt::white, QColor(255, 213, 120));
            break;
        case 218:
            p = MakePalette(QColor(196, 226, 236), Qt::white, QColor(60, 160, 200));
            break;
        case 215:
        default:
            p = MakePalette(QColor(213, 228, 242), Qt::white, QColor(255, 213, 120));
            break;
    }
    QApplication::setPalette(p);
}

}  // namespace gorva
