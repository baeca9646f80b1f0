// An image list: pictures of one size, addressed by index, shared by the controls
// that show them (list items, tree nodes). Pictures of another size are scaled.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <vector>

class TImageList {
 public:
  TImageList(int AWidth = 16, int AHeight = 16) : FWidth(AWidth), FHeight(AHeight) {}
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Changing the size drops every picture, as the pictures are kept at one size.
  void SetSize(int AWidth, int AHeight);
  int Count() const { return static_cast<int>(FImages.size()); }
  void Clear();

  // Each returns the index of the new picture.
  int Add(const QPixmap& Image);
  // Pixels of MaskColor become transparent.
  int AddMasked(const QPixmap& Image, const QColor& MaskColor);
  // An empty icon still takes an index and draws nothing.
  int AddIcon(const QIcon& Icon);

  // An empty pixmap for an index outside the list.
  QPixmap Pixmap(int Index) const;
  QIcon Icon(int Index) const;

 private:
  QPixmap Fit(const QPixmap& Image) const;

  int FWidth;
  int FHeight;
  std::vector<QPixmap> FImages;
};
