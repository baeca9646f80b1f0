/*
 * Paints small pictures with QPainter, or pixel by pixel for the sort triangles, and returns them
 * as pixmaps. FolderPicture and TreeImage share DrawFolder and differ in the background they lay
 * down first. AddTreeImages puts the tree pictures into an image list.
 */
#include "views/ViewImages.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/ImageList.h"

namespace {

const QColor GlyphBack(240, 240, 240);
const QColor GlyphInk(96, 96, 96);
const QColor FolderFill(240, 200, 80);
const QColor FolderTab(222, 172, 52);
const QColor FolderLine(150, 110, 20);

// A folder drawn on a 16-unit grid and scaled to the pixmap.
void DrawFolder(QPainter& P, int Size, bool Open) {
  // At 16 the scale is 1, and a 1-unit line centred on 1.5 covers exactly the pixel from 1 to 2,
  // so smoothing would gain nothing. At 32 the 0.6 pen comes out 1.2 pixels wide.
  P.setRenderHint(QPainter::Antialiasing, Size > 16);
  P.scale(Size / 16.0, Size / 16.0);
  QPen pen(FolderLine, Size > 16 ? 0.6 : 1.0);
  // The pen has to scale with the grid; a cosmetic one would keep its width in pixels.
  pen.setCosmetic(false);
  P.setPen(pen);
  // Tab, then the back of the folder.
  P.setBrush(FolderTab);
  QPainterPath tab;
  tab.moveTo(1.5, 4.5);
  tab.lineTo(1.5, 2.5);
  tab.lineTo(6.5, 2.5);
  tab.lineTo(7.5, 4.5);
  tab.closeSubpath();
  P.drawPath(tab);
  P.drawRect(QRectF(1.5, 4.5, 13, 9));
  P.setBrush(FolderFill);
  if (Open) {
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(4.0, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(13.0, 13.5);
    front.closeSubpath();
    P.drawPath(front);
  } else {
    // Starts 1.5 units below the back's top edge, so a strip of the darker colour shows above the
    // front.
    P.drawRect(QRectF(1.5, 6.0, 13, 7.5));
  }
}

}  // namespace

QPixmap SortGlyph(bool Up) {
  QImage img(12, 6, QImage::Format_RGB32);
  img.fill(GlyphBack);
  for (int row = 0; row < 6; ++row) {
    // Widest row at the base of the triangle.
    int half = Up ? row : 5 - row;
    // Pointing up, row 0 fills columns 5 to 6 and row 5 fills 0 to 11; pointing down reverses the
    // rows.
    for (int x = 5 - half; x <= 6 + half; ++x) img.setPixelColor(x, row, GlyphInk);
  }
  return QPixmap::fromImage(img);
}

QPixmap FolderPicture(int Size) {
  QPixmap pm(Size, Size);
  pm.fill(Qt::white);
  QPainter p(&pm);
  DrawFolder(p, Size, false);
  return pm;
}

QPixmap TreeImage(TTreeImage Which) {
  QPixmap pm(16, 16);
  // A new pixmap's contents are undefined until filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  switch (Which) {
    case tiClosedFolder:
      DrawFolder(p, 16, false);
      break;
    case tiOpenFolder:
      DrawFolder(p, 16, true);
      break;
    case tiArchive: {
      // A box bound by a strap.
      p.setPen(QColor(70, 70, 120));
      p.setBrush(QColor(120, 150, 210));
      p.drawRect(1, 3, 13, 11);
      p.setBrush(QColor(90, 110, 170));
      p.drawRect(1, 3, 13, 3);
      // With no outline the strap is exactly 3 pixels wide, columns 7 to 9.
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(235, 200, 70));
      p.drawRect(7, 3, 3, 12);
      p.setPen(QColor(70, 70, 120));
      p.setBrush(Qt::NoBrush);
      p.drawRect(7, 7, 2, 3);
      break;
    }
    case tiFile: {
      // A page with a folded corner.
      QPolygon page({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)});
      p.setPen(QColor(110, 110, 110));
      p.setBrush(Qt::white);
      p.drawPolygon(page);
      p.setBrush(QColor(210, 210, 210));
      p.drawPolygon(QPolygon({QPoint(10, 1), QPoint(10, 4), QPoint(13, 4)}));
      p.setPen(QColor(160, 160, 190));
      for (int y = 6; y <= 12; y += 2) p.drawLine(5, y, 11, y);
      break;
    }
  }
  return pm;
}

void AddTreeImages(TImageList& List) {
  for (TTreeImage t : {tiClosedFolder, tiOpenFolder, tiArchive, tiFile}) List.Add(TreeImage(t));
}
