// The file list of an archive folder, filled from a file listing. It keeps the
// last listing, so changing the folder filter, the wildcard or the visible columns
// refills it on its own. Folder items (data -1, with ".." for the parent) come
// first; file items carry the position of their listing line.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <QIcon>
#include <QPixmap>

#include "platform/rtl/Strings.h"
#include "views/ListView.h"
#include "views/MoxZipListing.h"

constexpr intptr_t ListFolderData = -1;

// The optional columns; bit n stands for the column of tag n + 1.
enum TShowColumn {
  scPath,
  scDate,
  scUnCompressedSize,
  scCompressedSize,
  scRatio,
  scComment,
  scCRC,
  scEncryption,
  scAttributes
};

class TShowColumns {
 public:
  constexpr TShowColumns() = default;
  constexpr TShowColumns(std::initializer_list<TShowColumn> Members) {
    for (TShowColumn m : Members) FBits |= 1u << m;
  }
  static constexpr TShowColumns All() {
    TShowColumns s;
    s.FBits = 0x1FF;
    return s;
  }
  constexpr bool Contains(TShowColumn M) const { return (FBits >> M) & 1u; }
  void Include(TShowColumn M) { FBits |= 1u << M; }
  void Exclude(TShowColumn M) { FBits &= ~(1u << M); }
  constexpr bool operator==(const TShowColumns&) const = default;

 private:
  uint32_t FBits = 0;
};

// Caption and default width of the column of each tag (0 is the file name).
struct TListColumnDefault {
  const char* Caption;
  int Width;
};
extern const std::array<TListColumnDefault, 10> ListColumnDefaults;

class TMoxZipListView : public TListView {
 public:
  explicit TMoxZipListView(QWidget* Parent = nullptr);
  ~TMoxZipListView() override;

  bool ShowIcons() const { return FShowIcons; }
  void SetShowIcons(bool Value);
  bool ShowSortGlyph() const { return FShowSortGlyph; }
  void SetShowSortGlyph(bool Value);
  bool ShowFolders() const { return FShowFolders; }
  void SetShowFolders(bool Value);
  TShowColumns ShowColumns() const { return FShowColumns; }
  void SetShowColumns(TShowColumns Value);
  bool AutoSizeColumns() const { return FAutoSizeColumns; }
  void SetAutoSizeColumns(bool Value) { FAutoSizeColumns = Value; }
  const std::string& FilterFolder() const { return FFilterFolder; }
  void SetFilterFolder(const std::string& Value);
  const std::string& FilterWildcard() const { return FFilterWildcard; }
  void SetFilterWildcard(const std::string& Value);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool Value);
  void SetViewStyle(TViewStyle Value) override;
  // With KeepSortOrder a fill keeps the sort column and direction last chosen
  // (folder items still first) instead of going back to the order by name.
  bool KeepSortOrder() const { return FKeepSortOrder; }
  void SetKeepSortOrder(bool Value) { FKeepSortOrder = Value; }
  // Sorts by column Column in Direction (0 ascending, 1 descending) as header
  // clicks do; -1 goes back to the order of a fill. Kept for later fills with
  // KeepSortOrder.
  void SetSortOrder(int Column, int Direction);
  // Raised after a caption edit was accepted.
  TNotifyEvent OnRename;

  // Keeps a copy of the listing and fills the items from it. A size field that is
  // not a number raises EConvertError, an invalid wildcard EMaskException; the
  // items filled so far stay.
  void LoadListing(const TStrings& Listing);
  // Drops every column and adds "File Name" and one per ShowColumns member.
  void BuildDefaultColumns();
  // Position - 1 of the first column with that tag; -1 when none (or at 0).
  int SubItemIndexOfTag(int Tag) const;
  // Gives every item its type's icon; the folder picture is always image 0. Only
  // when both LargeImages and SmallImages are assigned.
  void UpdateIcons();
  void ClearIcons();
  // The desktop icon for a file of that name, looked up by its type only, once per
  // type; empty when the icon theme has none.
  static QIcon GetFileIcon(const std::string& FileName, bool Small);
  // Widens (never narrows) the columns to their widest text when AutoSizeColumns.
  void AutoSizeAllColumns();
  void SortItems();
  int CompareItems(TListItem* Item1, TListItem* Item2) const;
  // Names in natural order: runs of digits compare by value ("f2" before "f10"),
  // the rest in the locale's order.
  static int NaturalCompare(const std::string& A, const std::string& B);
  // What the attribute column shows: Unix permissions ("-rw-r--r--") when the
  // attributes carry a Unix mode, else the attributes' decimal text.
  static std::string AttributesText(const std::string& Attributes);

  // The listing line a file item was filled from (none for folder items), and the
  // uncompressed size it gives.
  const TFileListingFields* ItemLine(const TListItem* Item) const;
  uint64_t ItemSize(const TListItem* Item) const;

  // State for the owner and tests.
  const TStrings& Listing() const { return FListing; }
  const TStrings& Folders() const { return FFolders; }
  int SortColumn() const { return FSortColumn; }
  int LastColumn() const { return FLastColumn; }
  int SortDirection() const { return FSortDirection; }
  const QPixmap& UpGlyph() const { return FUpGlyph; }
  const QPixmap& DownGlyph() const { return FDownGlyph; }
  TImageList* IconList() const { return FIconList; }

 protected:
  void Loaded() override;
  void ColClick(TListColumn* Column) override;
  void Edit(TListItem* Item, std::string S) override;
  void DrawHeaderItem(QPainter& Painter, const QRect& Rect, int Index, bool Pressed) override;
  int HeaderItemRoom(int Index) const override;
  // The exact byte count for the size columns, the whole name for the caption.
  std::string ItemToolTip(const TListItem* Item, int Column) const override;

 private:
  // Fills the items from the kept listing.
  void Refill();
  // The listing's number for a size column (tag 3 or 4), or the ratio (tag 5).
  long double ItemNumber(const TListItem* Item, int Tag) const;
  // Widens the date column to its widest text.
  void FitDateColumn();

  TStringList FListing;
  std::vector<TFileListingFields> FLines;
  TStringList FFolders;
  TImageList* FIconList = nullptr;
  int FSortColumn = -1;
  int FLastColumn = -1;
  int FSortDirection = 0;
  QPixmap FUpGlyph;
  QPixmap FDownGlyph;
  QPixmap FFolderSmall;
  QPixmap FFolderBig;

  bool FShowIcons = true;
  bool FShowSortGlyph = true;
  bool FShowFolders = false;
  TShowColumns FShowColumns = TShowColumns::All();
  bool FAutoSizeColumns = false;
  std::string FFilterFolder;
  std::string FFilterWildcard;
  bool FFiltered = false;
  bool FKeepSortOrder = false;
  int FKeptColumn = -1;
  int FKeptDirection = 0;
};
