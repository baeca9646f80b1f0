// The list control the file list view is built on: one set of items with a caption,
// sub-items, a data word and an image index, shown in four styles (large icons,
// small icons, list, report with columns). Report style is a tree view without
// branches, the other styles a list view; both show the same model and selection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QWidget>

#include "platform/rtl/Object.h"

class QAbstractItemView;
class QListView;
class QMimeData;
class QPainter;
class QRect;
class QStackedLayout;
class QTreeView;
class TImageList;
class TListView;
class TListModel;
class TListHeader;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TItemChange { ctText, ctImage, ctState };
// dmAutomatic: dragging selected items raises OnStartDrag (the owner starts the
// drag); dmManual: a drag with the mouse extends the selection.
enum TDragMode { dmManual, dmAutomatic };

class TListItem {
 public:
  explicit TListItem(TListView* AOwner) : FOwner(AOwner) {}
  TListItem(const TListItem&) = delete;
  TListItem& operator=(const TListItem&) = delete;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  int SubItemCount() const { return static_cast<int>(FSubItems.size()); }
  // An empty text for a sub-item the item does not have.
  const std::string& SubItem(int Index) const;
  // Adds empty sub-items up to Index when needed.
  void SetSubItem(int Index, const std::string& Value);
  void AddSubItem(const std::string& Value);
  void ClearSubItems();
  intptr_t Data() const { return FData; }
  void SetData(intptr_t Value) { FData = Value; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  int Index() const;
  bool Selected() const;
  void SetSelected(bool Value);
  bool Focused() const;
  void SetFocused(bool Value);
  TListView* ListView() const { return FOwner; }

 private:
  friend class TListItems;
  void Changed(TItemChange Change);

  TListView* FOwner;
  std::string FCaption;
  std::vector<std::string> FSubItems;
  intptr_t FData = 0;
  int FImageIndex = -1;
  mutable int FIndex = -1;
};

class TListItems {
 public:
  explicit TListItems(TListView* AOwner) : FOwner(AOwner) {}
  TListItems(const TListItems&) = delete;
  TListItems& operator=(const TListItems&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError for an index outside 0 .. Count - 1.
  TListItem* Item(int Index) const;
  TListItem* operator[](int Index) const { return Item(Index); }
  TListItem* Add();
  TListItem* Insert(int Index);
  void Delete(int Index);
  void Clear();
  // Between these the view is told about changes once, at the outermost end.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdateCount > 0; }
  int IndexOf(const TListItem* Item) const;

 private:
  friend class TListView;
  friend class TListItem;
  void Renumber() const;
  void StructureChanging();

  TListView* FOwner;
  std::vector<std::unique_ptr<TListItem>> FItems;
  int FUpdateCount = 0;
  bool FResetting = false;
  bool FDataChanged = false;
  mutable bool FIndexesDirty = false;
};

class TListColumn {
 public:
  explicit TListColumn(TListView* AOwner) : FOwner(AOwner) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  // The width shown, including a width the user set by dragging the header.
  int Width() const;
  void SetWidth(int Value);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  int Index() const;

 private:
  friend class TListView;
  TListView* FOwner;
  std::string FCaption;
  int FWidth = 50;
  intptr_t FTag = 0;
  TAlignment FAlignment = taLeftJustify;
};

class TListColumns {
 public:
  explicit TListColumns(TListView* AOwner) : FOwner(AOwner) {}
  TListColumns(const TListColumns&) = delete;
  TListColumns& operator=(const TListColumns&) = delete;
  int Count() const { return static_cast<int>(FColumns.size()); }
  TListColumn* Items(int Index) const;
  TListColumn* operator[](int Index) const { return Items(Index); }
  TListColumn* Add();
  void Clear();
  int IndexOf(const TListColumn* Column) const;

 private:
  TListView* FOwner;
  std::vector<std::unique_ptr<TListColumn>> FColumns;
};

using TLVChangeEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
using TLVCompareEvent = std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2,
                                           int Data, int& Compare)>;
using TLVEditedEvent = std::function<void(TObject* Sender, TListItem* Item, std::string& S)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
// Item: the item under the mouse, none over the empty part of the list. DragOver
// answers whether Data may be dropped there.
using TLVDragOverEvent =
    std::function<bool(TObject* Sender, TListItem* Item, const QMimeData* Data)>;
using TLVDragDropEvent =
    std::function<void(TObject* Sender, TListItem* Item, const QMimeData* Data)>;

class TListView : public QWidget, public TObject {
 public:
  explicit TListView(QWidget* Parent = nullptr);
  ~TListView() override;

  TListItems* Items() const { return FItems.get(); }
  TListColumns* Columns() const { return FColumns.get(); }

  TViewStyle ViewStyle() const { return FViewStyle; }
  virtual void SetViewStyle(TViewStyle Value);
  bool MultiSelect() const { return FMultiSelect; }
  virtual void SetMultiSelect(bool Value);
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  bool RowSelect() const { return FRowSelect; }
  void SetRowSelect(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(bool Value) { FCheckboxes = Value; }
  // Image lists are the owner's; the view only shows them.
  TImageList* LargeImages() const { return FLargeImages; }
  void SetLargeImages(TImageList* Value);
  TImageList* SmallImages() const { return FSmallImages; }
  void SetSmallImages(TImageList* Value);
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value);
  // Whether the user may reorder the report's columns by dragging their headers.
  bool ColumnsMovable() const;
  void SetColumnsMovable(bool Value);
  // The columns' indexes in the order they are shown (the report's header may
  // show them in another order than Columns holds them). SetColumnOrder takes
  // such a list; one that is not a permutation of the columns is ignored.
  std::vector<int> ColumnOrder() const;
  void SetColumnOrder(const std::vector<int>& Order);

  // The first selected item, or none; the number of selected items.
  TListItem* Selected() const;
  void SetSelected(TListItem* Item);
  int SelCount() const;
  TListItem* ItemFocused() const;
  void SetItemFocused(TListItem* Item);
  // Sorts with OnCompare, or by caption (locale order, letter case counts).
  bool AlphaSort();

  // Reading from a stored form: properties are set between BeginLoading and
  // EndLoading, which calls Loaded.
  bool IsLoading() const { return FLoading; }
  void BeginLoading() { FLoading = true; }
  void EndLoading();

  // The text width in the control's font.
  int TextWidth(const std::string& S) const;
  // The inner view showing the current style.
  QAbstractItemView* ActiveView() const;
  QTreeView* ReportView() const { return FReport; }
  QListView* IconView() const { return FIcons; }
  // Ends an in-place caption edit and applies it (Edit runs when accepted).
  void EditCaption(TListItem* Item, const std::string& S);

  TLVChangeEvent OnChange;
  TLVColumnClickEvent OnColumnClick;
  TLVCompareEvent OnCompare;
  TLVEditedEvent OnEdited;
  TNotifyEvent OnDblClick;
  TKeyPressEvent OnKeyPress;
  TLVDragOverEvent OnDragOver;
  TLVDragDropEvent OnDragDrop;
  TNotifyEvent OnStartDrag;  // only with dmAutomatic

  // Clicks a header item as the user would; runs ColClick.
  void ClickColumn(int Index);

 protected:
  virtual void Loaded() {}
  // A header click: raises OnColumnClick.
  virtual void ColClick(TListColumn* Column);
  // An accepted caption edit: OnEdited may change the text, then the caption is set.
  virtual void Edit(TListItem* Item, std::string S);
  // Called after the header painted item Index (Pressed while the mouse holds it).
  virtual void DrawHeaderItem(QPainter& Painter, const QRect& Rect, int Index, bool Pressed);
  // Room the view draws into at the right of header item Index, which its caption
  // keeps clear of.
  virtual int HeaderItemRoom(int Index) const;
  // The tooltip of an item's cell in column Column (0 the caption); empty for none.
  virtual std::string ItemToolTip(const TListItem* Item, int Column) const;
  // Repaints header item Index.
  void RepaintHeaderItem(int Index);
  // After the image lists changed size or pictures: icon sizes follow the list.
  void ImagesChanged();

 private:
  friend class TListItem;
  friend class TListItems;
  friend class TListColumn;
  friend class TListColumns;
  friend class TListModel;
  friend class TListHeader;

  void ItemChanged(TListItem* Item, TItemChange Change);
  void ItemsInserted(int Index, int Count);
  void ItemsRemoved(int Index, int Count);
  void ItemsReset();
  void ColumnsChanged();
  void ColumnChanged(TListColumn* Column);
  void ApplyStyle();
  void ApplySelectionColours();
  void ApplyWidths();
  // Sizes the icon and list styles' cells to the captions, so that they show whole.
  void UpdateGrid();
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  TImageList* CurrentImages() const;
  TListItem* ItemAtRow(int Row) const;
  // The drag and drop part of eventFilter; true when the event was taken.
  bool DragEvent(QAbstractItemView* View, QEvent* Event);

  std::unique_ptr<TListItems> FItems;
  std::unique_ptr<TListColumns> FColumns;
  TListModel* FModel;
  QStackedLayout* FStack;
  QTreeView* FReport;
  TListHeader* FHeader;
  QListView* FIcons;
  TViewStyle FViewStyle = vsIcon;
  bool FMultiSelect = false;
  bool FHideSelection = true;
  bool FRowSelect = false;
  bool FReadOnly = false;
  bool FCheckboxes = false;
  bool FLoading = false;
  bool FApplyingWidths = false;
  TImageList* FLargeImages = nullptr;
  TImageList* FSmallImages = nullptr;
  TDragMode FDragMode = dmManual;
  // Where a left press landed on a selected item, while a drag may start from it.
  QPoint FDragStart;
  bool FDragArmed = false;
};
