#include "workbench/gui/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace workbench::gui {
namespace {

// Draws `paint` (in 16-unit coordinates) at 16 and 32 pixels; no smoothing at 16 so the
// small glyph keeps hard pixel edges.
QIcon Glyph(const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    p.scale(size / 16.0, size / 16.0);
    paint(p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

QIcon OpenFolderGlyph() {
  return Glyph([](QPainter& p) {
    const QPen outline(QColor(96, 64, 0), 1.0);
    // Back of the folder with its tab.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(5.5, 3.5);
    back.lineTo(6.5, 4.5);
    back.lineTo(12.5, 4.5);
    back.lineTo(12.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setPen(outline);
    p.setBrush(QColor(224, 176, 48));
    p.drawPath(back);
    // A sheet sticking out.
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(128, 128, 128), 1.0));
    p.drawRect(QRectF(3.5, 5.5, 7, 5));
    // The open front flap, tilted forward.
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(4.5, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(12.5, 13.5);
    front.closeSubpath();
    p.setPen(outline);
    p.setBrush(QColor(255, 216, 96));
    p.drawPath(front);
  });
}

QIcon DisketteGlyph() {
  return Glyph([](QPainter& p) {
    // Body with a cut corner.
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(13.5, 1.5);
    body.lineTo(14.5, 2.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.setPen(QPen(QColor(0, 0, 64), 1.0));
    p.setBrush(QColor(32, 64, 160));
    p.drawPath(body);
    // Label.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 2, 10, 6));
    p.setPen(QPen(QColor(160, 160, 160), 1.0));
    p.drawLine(QPointF(4, 4.5), QPointF(12, 4.5));
    p.drawLine(QPointF(4, 6.5), QPointF(12, 6.5));
    // Metal shutter with its window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(192, 192, 200));
    p.drawRect(QRectF(4, 10, 8, 4.5));
    p.setBrush(QColor(32, 64, 160));
    p.drawRect(QRectF(9, 11, 2, 2.5));
  });
}

}  // namespace workbench::gui
