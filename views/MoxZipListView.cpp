/*
 * Shows the parsed lines of an archive listing as list rows, optionally one folder level at a
 * time, and adds sizes for reading, icons, sorting and a sort mark in the header. LoadListing
 * splits the text into FLines once; Refill then rebuilds the rows from FLines whenever the filter,
 * folder or column settings change. Each file row keeps its position in FLines as its data word,
 * so sorting and tooltips can go back to the listing's numbers after the rows have moved. Columns
 * are found by their tag, which is also the listing's field number, and not by their position.
 * Refill sorts by caption first, then repeats a kept user sort, and ends with icons and column
 * widths.
 */
#include "views/MoxZipListView.h"

#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Masks.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SizeText.h"
#include "platform/ui/UpdatesGuard.h"
#include "views/ViewImages.h"

// Indexed by column tag: entry 3 is the caption and width of the column with tag 3. Changing the
// order here without changing the tags would give columns the wrong headings.
const std::array<TListColumnDefault, 10> ListColumnDefaults = {{
    {"File Name", 150},
    {"File Path", 150},
    {"File Date", 120},
    {"File Size", 100},
    {"Compressed Size", 100},
    {"Ratio", 100},
    {"Comment", 100},
    {"CRC", 100},
    {"Encrypted", 100},
    {"Attributes", 50},
}};

namespace {

// These numbers serve both as column tags and as field numbers counted from 1, so field n of a
// line is Fields[n - 1]: the unpacked size, 3, is Fields[2].
constexpr int TagDate = 2, TagUnpacked = 3, TagPacked = 4, TagRatio = 5, TagCrc = 7;

// Skips everything that is not a digit, so "1 234" and "1,234" both read 1234 and a text without
// digits reads 0. A number beyond 64 bits wraps around.
uint64_t Digits(const std::string& S) {
  uint64_t v = 0;
  for (char c : S)
    if (c >= '0' && c <= '9') v = v * 10 + uint64_t(c - '0');
  return v;
}

// The listing's date text (the locale's date and long time) in the locale's short
// form; a text that is no date stays as it is.
std::string ShortDateText(const std::string& Text) {
  TDateTime when;
  if (Text.empty() || !TryStrToDateTime(Text, when)) return Text;
  const TFormatSettings& fs = FormatSettings();
  return FormatDateTime(fs.ShortDateFormat + " " + fs.ShortTimeFormat, when);
}

// Grouped or padded numbers have to lose their spaces before they are converted: "1 234" becomes
// "1234", and " 5%" becomes "5%", which LeadingNumber would otherwise read as 0.
std::string WithoutBlanks(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (char c : S)
    if (c != ' ') r += c;
  return r;
}

// The decimal number at the start of S ("75%" reads 75, "" reads 0).
long double LeadingNumber(const std::string& S) {
  size_t i = 0, n = S.size();
  bool neg = false;
  if (i < n && (S[i] == '+' || S[i] == '-')) neg = S[i++] == '-';
  long double v = 0;
  while (i < n && S[i] >= '0' && S[i] <= '9') v = v * 10 + (S[i++] - '0');
  char sep = FormatSettings().DecimalSeparator;
  // A separator counts only with a digit behind it, so "12." reads 12 while "12.75" adds 7 * 0.1
  // and 5 * 0.01. A point is accepted beside the locale's own separator.
  if (i + 1 < n && (S[i] == sep || S[i] == '.') && S[i + 1] >= '0' && S[i + 1] <= '9') {
    long double scale = 0.1L;
    for (++i; i < n && S[i] >= '0' && S[i] <= '9'; ++i, scale /= 10) v += (S[i] - '0') * scale;
  }
  return neg ? -v : v;
}

// The hexadecimal number at the start of S, as an unsigned 32-bit value; a text
// that does not start with a hexadecimal digit reads 0.
uint32_t LeadingHex(const std::string& S) {
  uint32_t v = 0;
  for (char c : S) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    // "1F" gives 1 * 16 + 15 = 31. Beyond eight digits the leading ones are shifted out, as the
    // arithmetic is modulo 2^32.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// Compares instead of subtracting, because the difference of two unsigned values would wrap: 3 - 5
// would come out as a large positive number.
template <class T>
int Order(T A, T B) {
  return A > B ? 1 : (A < B ? -1 : 0);
}

// Reduces a comparison result to -1, 0 or 1, so that multiplying it by the sort direction cannot
// overflow.
int Sign(int V) {
  return (V > 0) - (V < 0);
}

// The listing field (1 = path ... 8 = encrypted) each column member stands for.
bool FieldMember(int Field, TShowColumn& Member) {
  // Field 5 has no member here because Refill works out the ratio from the two sizes instead of
  // copying the listing's text.
  switch (Field) {
    case 1:
      Member = scPath;
      return true;
    case 2:
      Member = scDate;
      return true;
    case 3:
      Member = scUnCompressedSize;
      return true;
    case 4:
      Member = scCompressedSize;
      return true;
    case 6:
      Member = scComment;
      return true;
    case 7:
      Member = scCRC;
      return true;
    case 8:
      Member = scEncryption;
      return true;
    default:
      return false;
  }
}

}  // namespace

TMoxZipListView::TMoxZipListView(QWidget* Parent) : TListView(Parent) {
  SetHideSelection(false);
  SetRowSelect(true);
  FUpGlyph = SortGlyph(true);
  FDownGlyph = SortGlyph(false);
  // The two sizes match the 16 and 32 pixels UpdateIcons sets on the image lists.
  FFolderSmall = FolderPicture(16);
  FFolderBig = FolderPicture(32);
  // Sorted and without duplicates: a subfolder gets one row however many files lie below it.
  FFolders.SetSorted(true);
  FFolders.SetDuplicates(dupIgnore);
}

TMoxZipListView::~TMoxZipListView() = default;

void TMoxZipListView::Loaded() {
  TListView::Loaded();
  // Columns that came with the stored form are kept; the default set is built only when there are
  // none.
  if (Columns()->Count() == 0) BuildDefaultColumns();
  if (FShowIcons) UpdateIcons();
  SetMultiSelect(MultiSelect());
}

// Setters -------------------------------------------------------------------------

void TMoxZipListView::SetShowIcons(bool Value) {
  if (Value == FShowIcons) return;
  FShowIcons = Value;
  if (Value)
    UpdateIcons();
  else
    ClearIcons();
}

void TMoxZipListView::SetShowSortGlyph(bool Value) {
  FShowSortGlyph = Value;
  RepaintHeaderItem(FSortColumn);
}

void TMoxZipListView::SetShowFolders(bool Value) {
  FShowFolders = Value;
  // Subfolder names are collected only while the folder filter is on, so without it there is
  // nothing to rebuild.
  if (FFiltered) Refill();
}

void TMoxZipListView::SetShowColumns(TShowColumns Value) {
  bool changed = !(Value == FShowColumns);
  FShowColumns = Value;
  // The columns themselves stay. Refill leaves the cells of members outside the set empty. During
  // loading the refill is skipped, since further properties may still follow.
  if (changed && !IsLoading()) Refill();
}

void TMoxZipListView::SetFilterFolder(const std::string& Value) {
  FFilterFolder = Value;
  if (FFiltered) Refill();
}

void TMoxZipListView::SetFilterWildcard(const std::string& Value) {
  FFilterWildcard = Value;
  Refill();
}

void TMoxZipListView::SetFiltered(bool Value) {
  FFiltered = Value;
  Refill();
}

void TMoxZipListView::SetViewStyle(TViewStyle Value) {
  bool changed = Value != ViewStyle();
  // The base class switches first, because UpdateIcons reads ViewStyle to choose the image list
  // and the picture size.
  TListView::SetViewStyle(Value);
  if (changed && FShowIcons) UpdateIcons();
}

// Filling -------------------------------------------------------------------------

void TMoxZipListView::LoadListing(const TStrings& Listing) {
  // The listing may be FListing itself, passed in to have it parsed again; it is then not copied
  // onto itself.
  if (&Listing != &FListing) FListing = Listing;
  FLines.clear();
  FLines.reserve(static_cast<size_t>(FListing.Count()));
  // One entry per listing line, including lines that Refill later skips, so a position in FLines
  // is also the position in FListing.
  for (int i = 0; i < FListing.Count(); ++i) FLines.push_back(SplitFileListingLine(FListing[i]));
  Refill();
}

void TMoxZipListView::Refill() {
  FFolders.Clear();
  TUpdatesGuard guard(this);
  const std::string filter = LowerCase(FFilterFolder);
  const bool wildcard = !FFilterWildcard.empty() && FFilterWildcard != "*.*";

  // The lines to list, by position in the listing.
  std::vector<int> kept;
  kept.reserve(FLines.size());
  for (size_t p = 0; p < FLines.size(); ++p) {
    const TFileListingFields& line = FLines[p];
    // With the filter on, a file outside the current folder gets no row of its own, but its path
    // may still contribute a subfolder. The wildcard test comes after this, so it never hides
    // folders.
    if (FFiltered && !AnsiSameText(line.Name, FFilterFolder)) {
      if (FShowFolders) {
        std::string name;
        if (filter.empty()) {
          name = line.Name;
        } else if (StartsText(filter, line.Name)) {
          // Cuts the path down to the next level: with the filter "docs\" the path "docs\img\raw\"
          // becomes "img\raw" and then "img". The filter must include its final backslash,
          // otherwise the rest begins with one and the name comes out empty.
          name = line.Name.substr(filter.size());
          if (!name.empty() && name.back() == '\\') name.pop_back();
        } else {
          continue;
        }
        if (size_t bs = name.find('\\'); bs != std::string::npos) name.resize(bs);
        FFolders.Add(name);
      }
      continue;
    }
    if (wildcard && !MatchesMask(line.FileName, FFilterWildcard)) continue;
    kept.push_back(static_cast<int>(p));
  }

  // The destructor ends the update on every way out of Refill, an exception included. A missed
  // EndUpdate would leave the update count raised and the view untold of later changes.
  struct TEndUpdate {
    TListItems* Items;
    ~TEndUpdate() { Items->EndUpdate(); }
  };
  Items()->BeginUpdate();
  TEndUpdate endUpdate{Items()};
  Items()->Clear();

  if (FShowFolders) {
    if (!filter.empty()) FFolders.Add("..");
    // The parent comes first, whatever the folder names sort like.
    auto addFolder = [this](const std::string& Name) {
      TListItem* f = Items()->Add();
      f->SetCaption(Name);
      f->SetData(ListFolderData);
    };
    if (FFolders.IndexOf("..") >= 0) addFolder("..");
    for (int i = 0; i < FFolders.Count(); ++i)
      if (FFolders[i] != "..") addFolder(FFolders[i]);
  }

  const int columns = Columns()->Count();
  std::array<int, 16> subOfTag;
  // The tags are looked up once per refill, so that the loop over the files does not search the
  // columns again for each field.
  for (int t = 0; t < static_cast<int>(subOfTag.size()); ++t) subOfTag[t] = SubItemIndexOfTag(t);
  auto sub = [&](int Tag) {
    return Tag >= 0 && Tag < static_cast<int>(subOfTag.size()) ? subOfTag[Tag]
                                                               : SubItemIndexOfTag(Tag);
  };
  for (int p : kept) {
    const TFileListingFields& line = FLines[static_cast<size_t>(p)];
    if (!line.HasTab || line.FileName.empty()) continue;
    TListItem* item = Items()->Add();
    item->SetCaption(line.FileName);
    // The position in FLines, not the row number: rows are skipped and sorted, and ItemLine needs
    // this value to find the line again.
    item->SetData(p);
    // Gives the row all its sub-items at once, as the caption takes the first column: with 5
    // columns the last sub-item is 3. Cells that are not filled below stay empty.
    if (columns > 1) item->SetSubItem(columns - 2, std::string());
    long double size = 0, packed = 0;
    int n = 1;
    for (const std::string& text : line.Fields) {
      if (n == TagUnpacked) size = StrToFloat(WithoutBlanks(text));
      if (n == TagPacked) packed = StrToFloat(WithoutBlanks(text));
      TShowColumn member;
      if (FieldMember(n, member) && FShowColumns.Contains(member) && sub(n) >= 0) {
        // Sizes as people read them (the exact count is the tooltip; sorting uses
        // the listing's number), dates in the locale's short form.
        if (n == TagUnpacked || n == TagPacked)
          item->SetSubItem(sub(n), SizeText(uint64_t(n == TagUnpacked ? size : packed)));
        else if (n == TagDate)
          item->SetSubItem(sub(n), ShortDateText(text));
        else
          item->SetSubItem(sub(n), text);
      }
      ++n;
    }
    if (FShowColumns.Contains(scRatio) && sub(TagRatio) >= 0) {
      std::string ratio = "0%";
      // Stored data larger than the original saved nothing: 0%, never negative.
      if (size > 0)
        ratio = Format("%2d%%",
                       {std::max<long long>(
                           0, static_cast<long long>(std::llround((1 - packed / size) * 100)))});
      item->SetSubItem(sub(TagRatio), ratio);
    }
    // The loop leaves n one past the last field. With eight fields that is 9, the tag of the
    // attributes column.
    if (FShowColumns.Contains(scAttributes) && sub(n) >= 0)
      item->SetSubItem(sub(n), AttributesText(line.Attributes));
  }

  // The caption sort needs column 0, but afterwards the column is set to -1 so that no header
  // shows a sort glyph and the next click on any header starts ascending.
  FSortDirection = 0;
  FSortColumn = FLastColumn = 0;
  SortItems();
  FSortColumn = FLastColumn = -1;
  // The kept column is checked against the current count, as the columns may have changed since
  // the user chose it.
  if (FKeepSortOrder && FKeptColumn >= 0 && FKeptColumn < Columns()->Count()) {
    FSortColumn = FLastColumn = FKeptColumn;
    FSortDirection = FKeptDirection;
    SortItems();
  }
  if (FShowIcons) UpdateIcons();
  if (FAutoSizeColumns && Items()->Count() > 0) AutoSizeAllColumns();
  FitDateColumn();
}

void TMoxZipListView::FitDateColumn() {
  // A result below zero covers both a missing date column and one in first place, which has no
  // sub-item.
  const int k = SubItemIndexOfTag(TagDate);
  if (k < 0) return;
  TListColumn* column = Columns()->Items(k + 1);
  int widest = TextWidth(column->Caption());
  for (int i = 0; i < Items()->Count(); ++i)
    widest = std::max(widest, TextWidth(Items()->Item(i)->SubItem(k)));
  // Room for the cell's margins and the sort glyph.
  widest += 16 + FUpGlyph.width();
  // Only ever widens, so a width the user has set larger is left alone.
  if (widest > column->Width()) column->SetWidth(widest);
}

std::string TMoxZipListView::AttributesText(const std::string& Attributes) {
  int64_t value;
  if (!TryStrToInt64(Attributes, value)) return Attributes;
  // The upper 16 bits hold the Unix mode. 2175008768 shifted right by 16 is octal 100644, which
  // shows as "-rw-r--r--". The value is parsed as 64 bits because it does not fit a signed 32-bit
  // number.
  const uint32_t mode = uint32_t(value) >> 16;
  char type;
  switch (mode & 0170000) {
    case 0100000:
      type = '-';
      break;
    case 0040000:
      type = 'd';
      break;
    case 0120000:
      type = 'l';
      break;
    default:
      return Attributes;  // no Unix mode: the DOS attributes as they are
  }
  std::string text(1, type);
  const char* const rwx = "rwxrwxrwx";
  // Runs from the highest permission bit, the owner's read right, down to the lowest, printing the
  // letter or a dash.
  for (int bit = 0; bit < 9; ++bit) text += (mode >> (8 - bit)) & 1 ? rwx[bit] : '-';
  return text;
}

long double TMoxZipListView::ItemNumber(const TListItem* Item, int Tag) const {
  // Works from the listing's own digits, not the cell's text. Any tag other than the two sizes
  // gives the ratio, rounded as Refill shows it. A row without a line, or with fewer than four
  // fields, counts as 0.
  const TFileListingFields* line = ItemLine(Item);
  if (!line || line->Fields.size() < 4) return 0;
  const long double size = Digits(line->Fields[2]), packed = Digits(line->Fields[3]);
  if (Tag == TagUnpacked) return size;
  if (Tag == TagPacked) return packed;
  return size > 0 ? std::max<long double>(0, std::roundl((1 - packed / size) * 100)) : 0;
}

const TFileListingFields* TMoxZipListView::ItemLine(const TListItem* Item) const {
  // The pointer goes into FLines and is valid until the next LoadListing. Callers have to expect
  // null, for no item or a data word that is no position in FLines.
  if (!Item || Item->Data() < 0 || size_t(Item->Data()) >= FLines.size()) return nullptr;
  return &FLines[size_t(Item->Data())];
}

uint64_t TMoxZipListView::ItemSize(const TListItem* Item) const {
  const TFileListingFields* Line = ItemLine(Item);
  if (!Line || Line->Fields.size() < 3) return 0;
  uint64_t Size = 0;
  for (char C : Line->Fields[2])
    if (C >= '0' && C <= '9') Size = Size * 10 + uint64_t(C - '0');
  return Size;
}

// Columns -------------------------------------------------------------------------

void TMoxZipListView::BuildDefaultColumns() {
  Columns()->Clear();
  auto add = [this](int Tag) {
    TListColumn* c = Columns()->Add();
    c->SetCaption(ListColumnDefaults[static_cast<size_t>(Tag)].Caption);
    c->SetWidth(ListColumnDefaults[static_cast<size_t>(Tag)].Width);
    c->SetTag(Tag);
  };
  // The file name always comes first, since the caption fills column 0 whatever FShowColumns
  // holds. The other members follow in enum order, each with a tag one above its enum value.
  add(0);
  for (int m = scPath; m <= scAttributes; ++m)
    if (FShowColumns.Contains(static_cast<TShowColumn>(m))) add(m + 1);
}

int TMoxZipListView::SubItemIndexOfTag(int Tag) const {
  // Column 0 shows the caption, so column 3 has sub-item 2. The caption's tag therefore gives -1,
  // the same as a tag no column has.
  for (int i = 0; i < Columns()->Count(); ++i)
    if (Columns()->Items(i)->Tag() == Tag) return i - 1;
  return -1;
}

// Icons -----------------------------------------------------------------------------

// Without a desktop (no platform theme) Qt knows no icon theme and no icon
// folders; the system's are used then.
static void EnsureIconTheme() {
  static bool done = false;
  if (done) return;
  // Set before the theme is looked at, so the check runs once per process and a theme chosen later
  // is not replaced.
  done = true;
  if (!QIcon::themeName().isEmpty()) return;
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                      QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths.append(dir);
  QIcon::setThemeSearchPaths(paths);
  QIcon::setThemeName("Adwaita");
  QIcon::setFallbackThemeName("hicolor");
}

QIcon TMoxZipListView::GetFileIcon(const std::string& FileName, bool) {
  static QMimeDatabase mimes;
  // Shared by all views and kept for the life of the process, so each type is looked up in the
  // theme once, even when no icon was found for it.
  static QHash<QString, QIcon> byType;
  EnsureIconTheme();
  // Matches by name alone, so the file does not have to exist on disk; it may be inside an
  // archive.
  QMimeType type = mimes.mimeTypeForFile(ToQString(FileName), QMimeDatabase::MatchExtension);
  auto it = byType.constFind(type.name());
  if (it != byType.constEnd()) return *it;
  // Goes from the specific to the general: the type's own icon, then that of its group, then the
  // plain text icon.
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = QIcon::fromTheme("text-x-generic");
  byType.insert(type.name(), icon);
  return icon;
}

void TMoxZipListView::UpdateIcons() {
  // Both lists must be set, although one call fills only the one that suits the style.
  if (!LargeImages() || !SmallImages()) return;
  const bool big = ViewStyle() == vsIcon;
  FIconList = big ? LargeImages() : SmallImages();
  const int size = big ? 32 : 16;
  // Empties the owner's list, so it must not hold pictures needed elsewhere.
  FIconList->Clear();
  FIconList->SetSize(size, size);
  // The folder picture has to be added first: folder rows use image index 0 below.
  FIconList->AddMasked(big ? FFolderBig : FFolderSmall, Qt::white);
  static QMimeDatabase mimes;
  // One picture per file type, shared by the items of that type.
  std::unordered_map<std::string, int> byType;
  Items()->BeginUpdate();
  for (int i = 0; i < Items()->Count(); ++i) {
    TListItem* item = Items()->Item(i);
    if (item->Data() == ListFolderData) {
      item->SetImageIndex(0);
      continue;
    }
    std::string type = FromQString(
        mimes.mimeTypeForFile(ToQString(item->Caption()), QMimeDatabase::MatchExtension).name());
    auto it = byType.find(type);
    if (it == byType.end())
      it = byType.emplace(type, FIconList->AddIcon(GetFileIcon(item->Caption(), !big))).first;
    item->SetImageIndex(it->second);
  }
  Items()->EndUpdate();
  ImagesChanged();
}

void TMoxZipListView::ClearIcons() {
  Items()->BeginUpdate();
  for (int i = 0; i < Items()->Count(); ++i) Items()->Item(i)->SetImageIndex(-1);
  Items()->EndUpdate();
}

void TMoxZipListView::AutoSizeAllColumns() {
  const int columns = Columns()->Count();
  // Every column gets room for the glyph, as the user may sort by any of them. The "W" on each
  // side of the text stands in for the cell margins.
  const int extra = FShowSortGlyph ? FUpGlyph.width() + 4 : 0;
  auto width = [&](const std::string& S) { return TextWidth("W" + S + "W") + extra; };
  std::vector<int> widest(static_cast<size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) widest[c] = width(Columns()->Items(c)->Caption());
  for (int i = 0; i < Items()->Count(); ++i) {
    TListItem* item = Items()->Item(i);
    widest[0] = std::max(widest[0], width(item->Caption()));
    for (int c = 1; c < columns && c - 1 < item->SubItemCount(); ++c)
      widest[c] = std::max(widest[c], width(item->SubItem(c - 1)));
  }
  // Room for the check box, counted once on the text, so repeated fills do not
  // widen the first column further.
  if (Checkboxes() && columns > 0) widest[0] += 30;
  if (!FAutoSizeColumns) return;
  for (int c = 0; c < columns; ++c) {
    TListColumn* col = Columns()->Items(c);
    // Widths only grow here, so repeated fills never shrink a column the user has widened.
    if (widest[c] > col->Width()) col->SetWidth(widest[c]);
  }
}

// Sorting -----------------------------------------------------------------------------

void TMoxZipListView::SortItems() {
  // AlphaSort takes its order from OnCompare, so the owner's handler is set aside and replaced by
  // CompareItems for the length of the sort.
  TLVCompareEvent saved = OnCompare;
  OnCompare = [this](TObject*, TListItem* A, TListItem* B, int, int& Compare) {
    Compare = CompareItems(A, B);
  };
  struct TRestore {
    TLVCompareEvent& Slot;
    TLVCompareEvent& Saved;
    // Puts the owner's handler back even if the sort throws. It is declared after saved and so
    // destroyed before it, while the reference is still good.
    ~TRestore() { Slot = std::move(Saved); }
  } restore{OnCompare, saved};
  AlphaSort();
}

int TMoxZipListView::CompareItems(TListItem* Item1, TListItem* Item2) const {
  const bool folder1 = Item1->Data() == ListFolderData;
  const bool folder2 = Item2->Data() == ListFolderData;
  // Direction 1 is descending and reverses each result; any other value is ascending.
  const int dir = FSortDirection == 1 ? -1 : 1;
  if (folder1 && !folder2) return 0;
  if (folder1 && folder2) {
    // Only the first column orders folders among themselves; under any other column they all
    // compare equal.
    if (FSortColumn != 0) return 0;
    std::string a = Item1->Caption(), b = Item2->Caption();
    // ".." equals every folder, so it keeps its place at the top.
    if (a == "..") b = "..";
    if (b == "..") a = "..";
    return dir * Sign(NaturalCompare(a, b));
  }
  // Also takes the unsorted state, -1, and a column that no longer exists; both fall back to the
  // caption.
  if (FSortColumn <= 0 || FSortColumn >= Columns()->Count())
    return dir * Sign(NaturalCompare(Item1->Caption(), Item2->Caption()));
  std::string a = WithoutBlanks(Item1->SubItem(FSortColumn - 1));
  std::string b = WithoutBlanks(Item2->SubItem(FSortColumn - 1));
  const int tag = static_cast<int>(Columns()->Items(FSortColumn)->Tag());
  switch (tag) {
    case TagUnpacked:
    case TagPacked:
    case TagRatio:
      // By the listing's numbers: the cells show sizes for reading.
      if (ItemLine(Item1) && ItemLine(Item2))
        return dir * Order(ItemNumber(Item1, tag), ItemNumber(Item2, tag));
      return dir * Order(LeadingNumber(a), LeadingNumber(b));
    case TagCrc:
      // Compared as numbers, so letter case and leading zeros make no difference.
      return dir * Order(LeadingHex(a), LeadingHex(b));
    default:
      return dir * Sign(AnsiCompareStr(a, b));
  }
}

// Walks both texts in alternating runs of digits and other characters, so "file9" comes before
// "file10": the text runs are equal and the number 9 is shorter than 10. Digits are never
// converted, so a run of any length is compared without overflow.
int TMoxZipListView::NaturalCompare(const std::string& A, const std::string& B) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (digit(A[i]) && digit(B[j])) {
      size_t ei = i, ej = j;
      while (ei < A.size() && digit(A[ei])) ++ei;
      while (ej < B.size() && digit(B[ej])) ++ej;
      // By value: leading zeros aside, the longer run is the larger number.
      size_t zi = i, zj = j;
      while (zi + 1 < ei && A[zi] == '0') ++zi;
      while (zj + 1 < ej && B[zj] == '0') ++zj;
      if (ei - zi != ej - zj) return ei - zi < ej - zj ? -1 : 1;
      // Both runs now have the same length, so comparing characters gives the order of the values.
      if (int c = A.compare(zi, ei - zi, B, zj, ej - zj)) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    size_t ei = i, ej = j;
    while (ei < A.size() && !digit(A[ei])) ++ei;
    while (ej < B.size() && !digit(B[ej])) ++ej;
    // Different text: the rest in the locale's order, as a plain comparison has it.
    if (A.compare(i, ei - i, B, j, ej - j) != 0)
      return AnsiCompareStr(std::string_view(A).substr(i), std::string_view(B).substr(j));
    i = ei;
    j = ej;
  }
  // Everything up to here was equal, so the text with something left over comes later: "a1" before
  // "a1b".
  if (i < A.size() || j < B.size()) return i < A.size() ? 1 : -1;
  // Equal by value ("f02", "f2"): the texts decide, so the order stays total.
  return AnsiCompareStr(A, B);
}

void TMoxZipListView::ColClick(TListColumn* Column) {
  // The base class raises OnColumnClick first, so the owner's handler runs before the order
  // changes.
  TListView::ColClick(Column);
  const int old = FSortColumn;
  FSortColumn = Column->Index();
  // A second click on the same column turns the direction around; another column starts ascending.
  FSortDirection = FSortColumn == FLastColumn ? 1 - FSortDirection : 0;
  FLastColumn = FSortColumn;
  // Remembered apart from the current sort, because Refill resets that one and restores it from
  // here when FKeepSortOrder is set.
  FKeptColumn = FSortColumn;
  FKeptDirection = FSortDirection;
  SortItems();
  // The glyph moves from one header item to the other, so both have to be painted again.
  if (old >= 0 && old != FSortColumn) RepaintHeaderItem(old);
  RepaintHeaderItem(FSortColumn);
}

void TMoxZipListView::SetSortOrder(int Column, int Direction) {
  // A column beyond the last is ignored and the current order stays. A negative one returns to
  // caption order without a glyph and forgets the kept column.
  if (Column >= Columns()->Count()) return;
  const int old = FSortColumn;
  FKeptColumn = Column < 0 ? -1 : Column;
  FKeptDirection = Direction == 1 ? 1 : 0;
  if (FKeptColumn < 0) {
    FSortDirection = 0;
    FSortColumn = FLastColumn = 0;
    SortItems();
    FSortColumn = FLastColumn = -1;
  } else {
    FSortColumn = FLastColumn = FKeptColumn;
    FSortDirection = FKeptDirection;
    SortItems();
  }
  if (old >= 0 && old != FSortColumn) RepaintHeaderItem(old);
  RepaintHeaderItem(FSortColumn);
}

void TMoxZipListView::Edit(TListItem* Item, std::string S) {
  // The base class applies the new caption first, so OnRename handlers find it already set.
  TListView::Edit(Item, std::move(S));
  if (OnRename) OnRename(this);
}

int TMoxZipListView::HeaderItemRoom(int Index) const {
  // Two pixels more than the glyph and its right margin of 4 take in DrawHeaderItem, which keeps
  // the caption from touching the glyph.
  return Index == FSortColumn && FShowSortGlyph ? FUpGlyph.width() + 6 : 0;
}

std::string TMoxZipListView::ItemToolTip(const TListItem* Item, int Column) const {
  if (Column == 0) return Item->Caption();
  if (Item->Data() == ListFolderData || Column >= Columns()->Count()) return {};
  const int tag = static_cast<int>(Columns()->Items(Column)->Tag());
  // The cell shows a shortened size, so the tooltip gives the exact one from the listing. Folder
  // rows and other columns have none.
  if (tag == TagUnpacked || tag == TagPacked) return ExactSizeText(uint64_t(ItemNumber(Item, tag)));
  return {};
}

void TMoxZipListView::DrawHeaderItem(QPainter& Painter, const QRect& Rect, int Index,
                                     bool Pressed) {
  if (Index != FSortColumn || !FShowSortGlyph) return;
  const QPixmap& glyph = FSortDirection == 1 ? FUpGlyph : FDownGlyph;
  int x = Rect.x() + Rect.width() - (glyph.width() + 4);
  int y = Rect.y() + (Rect.height() - glyph.height()) / 2;
  if (Pressed) {
    // Moves the glyph along with the pressed header; the margin of 4 leaves 2 pixels at the right
    // edge.
    x += 2;
    y += 2;
  }
  Painter.drawPixmap(x, y, glyph);
}
