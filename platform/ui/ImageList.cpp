/*
 * Keeps pictures in a vector whose positions are the indexes handed out; the adding methods all
 * end in Add, which fits the picture to the list's size first.
 */
#include "platform/ui/ImageList.h"

#include <QBitmap>

void TImageList::SetSize(int AWidth, int AHeight) {
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  FImages.clear();
}

void TImageList::Clear() {
  FImages.clear();
}

QPixmap TImageList::Fit(const QPixmap& Image) const {
  if (Image.isNull() || (Image.width() == FWidth && Image.height() == FHeight)) return Image;
  // KeepAspectRatio may leave one side short: 32x16 put into 16x16 becomes 16x8, with no padding.
  return Image.scaled(FWidth, FHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int TImageList::Add(const QPixmap& Image) {
  FImages.push_back(Fit(Image));
  return Count() - 1;
}

int TImageList::AddMasked(const QPixmap& Image, const QColor& MaskColor) {
  QPixmap p = Image;
  if (!p.isNull()) p.setMask(p.createMaskFromColor(MaskColor, Qt::MaskInColor));
  return Add(p);
}

int TImageList::AddIcon(const QIcon& Icon) {
  // A null picture is stored too, so indexes stay in step with the calls.
  return Add(Icon.isNull() ? QPixmap() : Icon.pixmap(FWidth, FHeight));
}

QPixmap TImageList::Pixmap(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return FImages[static_cast<size_t>(Index)];
}

QIcon TImageList::Icon(int Index) const {
  QPixmap p = Pixmap(Index);
  return p.isNull() ? QIcon() : QIcon(p);
}
