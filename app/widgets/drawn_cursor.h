// The workbench's own cursors: 32 × 32 images drawn in code, black shapes with a white rim.
#pragma once

#include <QCursor>
#include <QPainter>
#include <QPixmap>

namespace gorva {

// A cursor whose picture `draw` paints (pen and brush already set for a black shape with a
// white rim, antialiased), with its hot spot at `hot`.
template <class Draw>
QCursor DrawnCursor(QPoint hot, Draw draw) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::black);
    draw(p);
    p.end();
    return QCursor(pixmap, hot.x(), hot.y());
}

}  // namespace gorva
