/*
 * A list control that shows one set of items either as a report with columns or as icons, small
 * icons or a plain list. A tree view and a list view sit in a stack over one table model and share
 * one selection model, so selection and focus survive a change of style. Items and columns own the
 * data and tell the control about each change; it passes the news to the model, which signals the
 * views. Changes made between BeginUpdate and EndUpdate are merged into one model reset or one
 * data change. An event filter on both views turns keys, double clicks and drags into the owner's
 * callbacks.
 */
#include "views/ListView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyleOptionHeader>
#include <QTreeView>
#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/KeyPressChar.h"
#include "platform/ui/QtText.h"
#include "views/detail/StableSort.h"

// The items and columns as a table for the two inner views.
class TListModel : public QAbstractTableModel {
 public:
  explicit TListModel(TListView* AView) : QAbstractTableModel(AView), FView(AView) {}

  // The table is flat: rows hang below the invalid root index, and a valid parent has no children.
  int rowCount(const QModelIndex& Parent) const override {
    return Parent.isValid() ? 0 : FView->Items()->Count();
  }
  int columnCount(const QModelIndex& Parent) const override {
    // At least one column even when none is defined, as the captions live in column 0 and the icon
    // view needs them.
    return Parent.isValid() ? 0 : std::max(1, FView->Columns()->Count());
  }
  QVariant data(const QModelIndex& Index, int Role) const override {
    TListItem* item = FView->ItemAtRow(Index.row());
    if (!item) return {};
    int col = Index.column();
    switch (Role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        // Column 0 is the caption and column n is subitem n-1. A row with fewer subitems than
        // columns yields empty text there.
        return ToQString(col == 0 ? item->Caption() : item->SubItem(col - 1));
      case Qt::DecorationRole:
        if (col == 0 && item->ImageIndex() >= 0)
          if (TImageList* images = FView->CurrentImages()) {
            QIcon icon = images->Icon(item->ImageIndex());
            if (!icon.isNull()) return icon;
          }
        return {};
      case Qt::ToolTipRole: {
        const std::string tip = FView->ItemToolTip(item, col);
        if (!tip.empty()) return ToQString(tip);
        return {};
      }
      case Qt::TextAlignmentRole:
        if (FView->ViewStyle() == vsReport && col < FView->Columns()->Count())
          return QVariant::fromValue(AlignmentOf(FView->Columns()->Items(col)->Alignment()));
        return {};
      default:
        return {};
    }
  }
  // An edit runs from here through EditCaption and Edit to SetCaption, whose change notice emits
  // dataChanged; that is why no signal is sent here.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
    TListItem* item = FView->ItemAtRow(Index.row());
    if (!item || Role != Qt::EditRole || Index.column() != 0) return false;
    FView->EditCaption(item, FromQString(Value.toString()));
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(Index);
    if (Index.column() == 0 && !FView->ReadOnly()) f |= Qt::ItemIsEditable;
    return f;
  }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    // With no columns defined the header still has one section, for which there is no column to
    // ask.
    if (Orientation != Qt::Horizontal || Section >= FView->Columns()->Count()) return {};
    TListColumn* c = FView->Columns()->Items(Section);
    if (Role == Qt::DisplayRole) return ToQString(c->Caption());
    if (Role == Qt::TextAlignmentRole)
      return QVariant::fromValue(AlignmentOf(c->Alignment()) | Qt::AlignVCenter);
    return {};
  }

  static Qt::Alignment AlignmentOf(TAlignment A) {
    switch (A) {
      case taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
      case taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
      default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
  }

  // Change runs between the begin and end signals, as Qt requires. A reset makes the selection
  // model forget selection and current item. Change may be empty when the data has been altered
  // already.
  void Reset(const std::function<void()>& Change) {
    beginResetModel();
    if (Change) Change();
    endResetModel();
  }
  // Qt takes the last row inclusively: one row put in at 3 is announced as 3 to 3.
  void Inserted(int Index, int Count, const std::function<void()>& Change) {
    beginInsertRows({}, Index, Index + Count - 1);
    Change();
    endInsertRows();
  }
  void Removed(int Index, int Count, const std::function<void()>& Change) {
    beginRemoveRows({}, Index, Index + Count - 1);
    Change();
    endRemoveRows();
  }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void AllChanged() {
    // An empty list has no last row to name in the signal.
    if (rowCount({}) > 0)
      emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
  }
  void RowChanged(int Row) { emit dataChanged(index(Row, 0), index(Row, columnCount({}) - 1)); }
  void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1); }
  // Reorders the items, keeping selection and current item on the same items.
  void Reorder(const std::function<void()>& Change) {
    // This signal goes out before the persistent indexes are read, because the selection model
    // turns its ranges into persistent indexes in answer to it.
    emit layoutAboutToBeChanged();
    QModelIndexList old = persistentIndexList();
    // Rows are about to change, so each index is remembered by its item. The item objects stay at
    // their addresses while the list's pointers are moved around.
    std::vector<std::pair<TListItem*, int>> held;
    held.reserve(static_cast<size_t>(old.size()));
    for (const QModelIndex& i : old) held.emplace_back(FView->ItemAtRow(i.row()), i.column());
    Change();
    QModelIndexList now;
    now.reserve(old.size());
    // An item's index must be right again at this point, so Change has to renumber. A selected
    // item that went from row 2 to row 0 takes its selection along.
    for (auto& [item, col] : held) now.append(item ? index(item->Index(), col) : QModelIndex());
    changePersistentIndexList(old, now);
    emit layoutChanged();
  }

 private:
  TListView* FView;
};

// The report header; lets the view draw over each header item once it is painted.
class TListHeader : public QHeaderView {
 public:
  explicit TListHeader(TListView* AView) : QHeaderView(Qt::Horizontal), FView(AView) {}

 protected:
  // Painter state is saved and restored around both stages, so neither the style's drawing nor
  // DrawHeaderItem affects the other or the next section. A room of 0 leaves the section wholly to
  // Qt.
  void paintSection(QPainter* Painter, const QRect& Rect, int Logical) const override {
    Painter->save();
    const int room = FView->HeaderItemRoom(Logical);
    if (room <= 0) {
      QHeaderView::paintSection(Painter, Rect, Logical);
    } else {
      // The section as the style draws it, its caption kept out of the room the
      // view draws into.
      QStyleOptionHeader opt;
      initStyleOptionForIndex(&opt, Logical);
      opt.rect = Rect;
      if (Logical == FPressed) opt.state |= QStyle::State_Sunken;
      style()->drawControl(QStyle::CE_HeaderSection, &opt, Painter, this);
      QStyleOptionHeader label = opt;
      label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
      // In a section from x 0 to 99 with a room of 20 the caption ends at 79. The limit at the
      // left edge keeps a narrow section from giving a negative width.
      label.rect.setRight(std::max(label.rect.left(), Rect.right() - room));
      label.text = label.fontMetrics.elidedText(label.text, Qt::ElideRight, label.rect.width());
      style()->drawControl(QStyle::CE_HeaderLabel, &label, Painter, this);
    }
    Painter->restore();
    Painter->save();
    FView->DrawHeaderItem(*Painter, Rect, Logical, Logical == FPressed);
    Painter->restore();
  }
  void mousePressEvent(QMouseEvent* E) override {
    // Set before the base class acts, so a repaint it causes already sees the pressed section. It
    // is -1 for other buttons and beside the sections.
    FPressed = E->button() == Qt::LeftButton ? logicalIndexAt(E->position().toPoint()) : -1;
    QHeaderView::mousePressEvent(E);
    viewport()->update();
  }
  void mouseReleaseEvent(QMouseEvent* E) override {
    FPressed = -1;
    QHeaderView::mouseReleaseEvent(E);
    viewport()->update();
  }

 private:
  TListView* FView;
  int FPressed = -1;
};

// Items -----------------------------------------------------------------------

static const std::string EmptyText;

void TListItem::SetCaption(const std::string& Value) {
  FCaption = Value;
  Changed(ctText);
}

const std::string& TListItem::SubItem(int Index) const {
  if (Index < 0 || Index >= SubItemCount()) return EmptyText;
  return FSubItems[static_cast<size_t>(Index)];
}

// Missing subitems before Index are filled with empty text: setting index 3 on an item that has
// one subitem leaves 1 and 2 empty. A negative index is ignored.
void TListItem::SetSubItem(int Index, const std::string& Value) {
  if (Index < 0) return;
  if (Index >= SubItemCount()) FSubItems.resize(static_cast<size_t>(Index) + 1);
  FSubItems[static_cast<size_t>(Index)] = Value;
  Changed(ctText);
}

void TListItem::AddSubItem(const std::string& Value) {
  FSubItems.push_back(Value);
  Changed(ctText);
}

void TListItem::ClearSubItems() {
  FSubItems.clear();
  Changed(ctText);
}

void TListItem::SetImageIndex(int Value) {
  if (FImageIndex == Value) return;
  FImageIndex = Value;
  Changed(ctImage);
}

int TListItem::Index() const {
  return FOwner->Items()->IndexOf(this);
}

// The report view's selection model serves the icon view too, so this answer holds in each style.
bool TListItem::Selected() const {
  QModelIndex i = FOwner->FModel->index(Index(), 0);
  return FOwner->FReport->selectionModel()->isSelected(i);
}

void TListItem::SetSelected(bool Value) {
  QModelIndex i = FOwner->FModel->index(Index(), 0);
  FOwner->FReport->selectionModel()->select(
      i, (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
             QItemSelectionModel::Rows);
}

bool TListItem::Focused() const {
  return FOwner->FReport->selectionModel()->currentIndex().row() == Index();
}

// NoUpdate moves the focus and leaves the selection alone. Taking the focus away has an effect
// only if this item has it.
void TListItem::SetFocused(bool Value) {
  QItemSelectionModel* sm = FOwner->FReport->selectionModel();
  if (Value)
    sm->setCurrentIndex(FOwner->FModel->index(Index(), 0), QItemSelectionModel::NoUpdate);
  else if (Focused())
    sm->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
}

void TListItem::Changed(TItemChange Change) {
  FOwner->ItemChanged(this, Change);
}

TListItem* TListItems::Item(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

TListItem* TListItems::Add() {
  return Insert(Count());
}

TListItem* TListItems::Insert(int Index) {
  if (Index < 0 || Index > Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  auto item = std::make_unique<TListItem>(FOwner);
  TListItem* result = item.get();
  auto change = [&] {
    FItems.insert(FItems.begin() + Index, std::move(item));
    // An appended item gets its number at once, so filling a list from top to bottom needs no
    // renumbering. An item put in elsewhere shifts those after it and marks the numbers stale.
    if (Index == Count() - 1)
      result->FIndex = Index;
    else
      FIndexesDirty = true;
  };
  // During an update the model reset is opened before the change; otherwise the single row is
  // announced at once.
  if (Updating()) {
    StructureChanging();
    change();
  } else {
    FOwner->FModel->Inserted(Index, 1, change);
  }
  return result;
}

void TListItems::Delete(int Index) {
  // Called for its range check, which throws before anything is altered.
  Item(Index);
  auto change = [&] {
    FItems.erase(FItems.begin() + Index);
    FIndexesDirty = true;
  };
  if (Updating()) {
    StructureChanging();
    change();
  } else {
    FOwner->FModel->Removed(Index, 1, change);
  }
}

void TListItems::Clear() {
  if (FItems.empty()) return;
  auto change = [&] {
    FItems.clear();
    // An empty list has nothing left to renumber.
    FIndexesDirty = false;
  };
  if (Updating()) {
    StructureChanging();
    change();
  } else {
    FOwner->FModel->Reset(change);
  }
}

void TListItems::BeginUpdate() {
  ++FUpdateCount;
}

void TListItems::EndUpdate() {
  // Calls may nest: only the outermost one reports, and a call without a matching BeginUpdate does
  // nothing.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  // A reset makes the views read everything again, so it covers pending text and picture changes
  // as well.
  if (FResetting) {
    FResetting = false;
    FDataChanged = false;
    FOwner->ItemsReset();
  } else if (FDataChanged) {
    FDataChanged = false;
    FOwner->FModel->AllChanged();
  }
}

void TListItems::StructureChanging() {
  // The views stop asking for rows until the update ends.
  if (!FResetting) {
    FResetting = true;
    FOwner->FModel->BeginReset();
  }
}

void TListItems::Renumber() const {
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->FIndex = static_cast<int>(i);
  FIndexesDirty = false;
}

// Numbers are refreshed only when asked for. After Delete(0) on three items the other two still
// hold 1 and 2 until this call makes them 0 and 1. The pointer comparison gives -1 for an item
// that is not in this list.
int TListItems::IndexOf(const TListItem* Item) const {
  if (FIndexesDirty) Renumber();
  int i = Item->FIndex;
  if (i >= 0 && i < Count() && FItems[static_cast<size_t>(i)].get() == Item) return i;
  return -1;
}

// Columns ---------------------------------------------------------------------

void TListColumn::SetCaption(const std::string& Value) {
  FCaption = Value;
  FOwner->ColumnChanged(this);
}

int TListColumn::Width() const {
  return FWidth;
}

void TListColumn::SetWidth(int Value) {
  FWidth = Value;
  FOwner->ColumnChanged(this);
}

void TListColumn::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  FOwner->ColumnChanged(this);
}

int TListColumn::Index() const {
  return FOwner->Columns()->IndexOf(this);
}

TListColumn* TListColumns::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FColumns[static_cast<size_t>(Index)].get();
}

// The column stays owned by the list; the pointer is good until Clear or the end of the control.
TListColumn* TListColumns::Add() {
  FColumns.push_back(std::make_unique<TListColumn>(FOwner));
  FOwner->ColumnsChanged();
  return FColumns.back().get();
}

void TListColumns::Clear() {
  FColumns.clear();
  FOwner->ColumnsChanged();
}

int TListColumns::IndexOf(const TListColumn* Column) const {
  for (int i = 0; i < Count(); ++i)
    if (FColumns[static_cast<size_t>(i)].get() == Column) return i;
  return -1;
}

// The control ---------------------------------------------------------------

TListView::TListView(QWidget* Parent)
    : QWidget(Parent),
      FItems(std::make_unique<TListItems>(this)),
      FColumns(std::make_unique<TListColumns>(this)) {
  // Items and columns exist before the model, since the views ask for row and column counts as
  // soon as they are given it.
  FModel = new TListModel(this);
  FStack = new QStackedLayout(this);
  FStack->setContentsMargins(0, 0, 0, 0);

  FReport = new QTreeView(this);
  FHeader = new TListHeader(this);
  FReport->setHeader(FHeader);
  FReport->setRootIsDecorated(false);
  FReport->setItemsExpandable(false);
  FReport->setUniformRowHeights(true);
  FReport->setSortingEnabled(false);
  FReport->setModel(FModel);
  FHeader->setSectionsClickable(true);
  FHeader->setSectionsMovable(false);
  FHeader->setSortIndicatorShown(false);
  FHeader->setStretchLastSection(false);
  FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  FIcons = new QListView(this);
  FIcons->setModel(FModel);
  // Has to follow both setModel calls, because setModel gives a view a fresh selection model and
  // would undo the sharing.
  FIcons->setSelectionModel(FReport->selectionModel());
  FIcons->setResizeMode(QListView::Adjust);
  FIcons->setUniformItemSizes(false);

  FStack->addWidget(FReport);
  FStack->addWidget(FIcons);

  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FReport), static_cast<QAbstractItemView*>(FIcons)}) {
    // Keys arrive at the view itself, mouse and drag events at its viewport, so the filter watches
    // both.
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
    v->viewport()->setAcceptDrops(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
  }
  connect(FHeader, &QHeaderView::sectionClicked, this, [this](int i) { ClickColumn(i); });
  connect(FHeader, &QHeaderView::sectionResized, this, [this](int i, int, int Size) {
    // Records a width the user has dragged. Resizes made by the control run with FApplyingWidths
    // set and must not overwrite the stored widths.
    if (!FApplyingWidths && i < FColumns->Count()) FColumns->Items(i)->FWidth = Size;
  });
  connect(FReport->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) {
            // Reported for the item that gains the focus; losing it to no item at all is not
            // reported.
            if (OnChange && Current.isValid())
              if (TListItem* item = ItemAtRow(Current.row())) OnChange(this, item, ctState);
          });
  SetMultiSelect(false);
  SetReadOnly(false);
  ApplyStyle();
  ApplySelectionColours();
}

TListView::~TListView() {
  // Their events stop reaching the filter first: it asks the views, which are
  // half gone while they are destroyed.
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FReport), static_cast<QAbstractItemView*>(FIcons)}) {
    v->removeEventFilter(this);
    v->viewport()->removeEventFilter(this);
  }
  // The inner views go before the items they show; the icon view first, as it
  // uses the report view's selection.
  delete FIcons;
  FIcons = nullptr;
  delete FReport;
  FReport = nullptr;
}

// Gives null for a row outside the list. An invalid model index has row -1, so callers can pass
// its row on unchecked.
TListItem* TListView::ItemAtRow(int Row) const {
  if (Row < 0 || Row >= FItems->Count()) return nullptr;
  return FItems->FItems[static_cast<size_t>(Row)].get();
}

void TListView::ItemChanged(TListItem* Item, TItemChange) {
  // Only a flag is kept during an update; EndUpdate then sends one change for the whole table.
  if (FItems->Updating()) {
    FItems->FDataChanged = true;
    return;
  }
  int row = Item->Index();
  if (row >= 0) FModel->RowChanged(row);
}

void TListView::ItemsReset() {
  // The header may resize its sections as the reset ends. The flag protects the stored widths,
  // which ApplyWidths then puts back.
  FApplyingWidths = true;
  FModel->EndReset();
  FApplyingWidths = false;
  ApplyWidths();
  UpdateGrid();
}

void TListView::UpdateGrid() {
  if (FViewStyle == vsReport) return;
  TImageList* images = CurrentImages();
  const QSize icon = images ? QSize(images->Width(), images->Height())
                            : (FViewStyle == vsIcon ? QSize(32, 32) : QSize(16, 16));
  const QFontMetrics fm = FIcons->fontMetrics();
  int widest = 0;
  // The grid has one cell size for all items, so every caption is measured.
  for (const auto& item : FItems->FItems)
    widest = std::max(widest, fm.horizontalAdvance(ToQString(item->Caption())));
  if (FViewStyle == vsIcon) {
    // Up to three lines of a wrapped caption below the icon; a caption wider than
    // that keeps its whole text in the tooltip.
    const int width = std::clamp(widest + 16, 80, 240);
    const int lines = std::clamp((widest + width - 17) / std::max(1, width - 16), 1, 3);
    FIcons->setGridSize(QSize(width, icon.height() + 12 + lines * fm.lineSpacing()));
  } else {
    // One line each: as wide as the widest caption.
    const int width = icon.width() + widest + 24;
    FIcons->setGridSize(QSize(width, std::max(icon.height(), fm.height()) + 6));
  }
}

void TListView::ColumnsChanged() {
  FApplyingWidths = true;
  FModel->Reset(nullptr);
  FApplyingWidths = false;
  ApplyWidths();
}

void TListView::ColumnChanged(TListColumn* Column) {
  FModel->HeaderChanged();
  int i = Column->Index();
  // The comparison saves a resize when only caption or alignment changed, or when the header
  // already has this width.
  if (i >= 0 && FHeader->count() > i && FHeader->sectionSize(i) != Column->FWidth) {
    FApplyingWidths = true;
    FHeader->resizeSection(i, Column->FWidth);
    FApplyingWidths = false;
  }
  // Cell alignment is read from the column during painting, so a repaint is enough to show a new
  // one.
  FReport->viewport()->update();
}

void TListView::ApplyWidths() {
  FApplyingWidths = true;
  // Both counts limit the loop because the header keeps one section even without columns.
  for (int i = 0; i < FColumns->Count() && i < FHeader->count(); ++i)
    FHeader->resizeSection(i, FColumns->Items(i)->FWidth);
  FApplyingWidths = false;
}

void TListView::SetViewStyle(TViewStyle Value) {
  FViewStyle = Value;
  ApplyStyle();
}

void TListView::ApplyStyle() {
  // Focus given to the control goes on to whichever inner view is on show.
  setFocusProxy(FViewStyle == vsReport ? static_cast<QWidget*>(FReport) : FIcons);
  if (FViewStyle == vsReport) {
    FStack->setCurrentWidget(FReport);
    TImageList* small = FSmallImages;
    FReport->setIconSize(small ? QSize(small->Width(), small->Height()) : QSize(16, 16));
  } else {
    FStack->setCurrentWidget(FIcons);
    TImageList* images = CurrentImages();
    if (FViewStyle == vsIcon) {
      FIcons->setViewMode(QListView::IconMode);
      FIcons->setFlow(QListView::LeftToRight);
      FIcons->setIconSize(images ? QSize(images->Width(), images->Height()) : QSize(32, 32));
      FIcons->setWordWrap(true);
    } else {
      FIcons->setViewMode(QListView::ListMode);
      // Small icons fill rows from left to right, while the list style fills columns from top to
      // bottom; wrapping starts the next row or column.
      FIcons->setFlow(FViewStyle == vsSmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
      FIcons->setIconSize(images ? QSize(images->Width(), images->Height()) : QSize(16, 16));
      FIcons->setWordWrap(false);
    }
    FIcons->setWrapping(true);
    FIcons->setMovement(QListView::Static);
    UpdateGrid();
  }
  // Pictures come from the other image list now.
  FModel->AllChanged();
}

// Only the large icon style uses the large images. Either list may be null, and callers then fall
// back to a size of 32 or 16.
TImageList* TListView::CurrentImages() const {
  return FViewStyle == vsIcon ? FLargeImages : FSmallImages;
}

void TListView::SetMultiSelect(bool Value) {
  FMultiSelect = Value;
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FReport), static_cast<QAbstractItemView*>(FIcons)})
    v->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection
                              : QAbstractItemView::SingleSelection);
}

void TListView::SetHideSelection(bool Value) {
  FHideSelection = Value;
  ApplySelectionColours();
}

void TListView::ApplySelectionColours() {
  // Without focus the selection stays as visible as with it, unless hidden.
  for (QWidget* w : {static_cast<QWidget*>(FReport), static_cast<QWidget*>(FIcons)}) {
    // Starts from the application palette and not the view's own, so colours set for the other
    // state are not carried over.
    QPalette p = QApplication::palette(w);
    if (FHideSelection) {
      p.setColor(QPalette::Inactive, QPalette::Highlight,
                 p.color(QPalette::Inactive, QPalette::Base));
      p.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 p.color(QPalette::Inactive, QPalette::Text));
    } else {
      p.setColor(QPalette::Inactive, QPalette::Highlight,
                 p.color(QPalette::Active, QPalette::Highlight));
      p.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 p.color(QPalette::Active, QPalette::HighlightedText));
    }
    w->setPalette(p);
  }
}

// Rows are selected whole either way; this decides whether the focus is drawn across all columns.
void TListView::SetRowSelect(bool Value) {
  FRowSelect = Value;
  FReport->setAllColumnsShowFocus(Value);
}

void TListView::SetReadOnly(bool Value) {
  // The model reads this flag too and offers column 0 as editable only while it is off.
  FReadOnly = Value;
  auto triggers = Value ? QAbstractItemView::NoEditTriggers
                        : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked;
  FReport->setEditTriggers(triggers);
  FIcons->setEditTriggers(triggers);
}

void TListView::SetDragMode(TDragMode Value) {
  FDragMode = Value;
  // Qt's own drag support keeps a press on a selected item from dropping the
  // rest of the selection, so that several items can be dragged; the drag itself
  // is started by the owner (DragEvent takes the mouse moves first).
  FReport->setDragEnabled(Value == dmAutomatic);
  FIcons->setDragEnabled(Value == dmAutomatic);
  // A press made under the former mode must not start a drag under the new one.
  FDragArmed = false;
}

bool TListView::ColumnsMovable() const {
  return FHeader->sectionsMovable();
}

void TListView::SetColumnsMovable(bool Value) {
  FHeader->setSectionsMovable(Value);
}

// Position v in the result holds the logical index of the column shown there, the same form
// SetColumnOrder takes.
std::vector<int> TListView::ColumnOrder() const {
  std::vector<int> order;
  for (int v = 0; v < FHeader->count(); ++v) order.push_back(FHeader->logicalIndex(v));
  return order;
}

void TListView::SetColumnOrder(const std::vector<int>& Order) {
  const int n = FHeader->count();
  // Order must name each section exactly once. It is checked in full first, so a bad one changes
  // nothing.
  if (static_cast<int>(Order.size()) != n) return;
  std::vector<bool> seen(static_cast<size_t>(n), false);
  for (int i : Order) {
    if (i < 0 || i >= n || seen[static_cast<size_t>(i)]) return;
    seen[static_cast<size_t>(i)] = true;
  }
  // Places are settled from the left, and a move to v leaves those before v alone. For {2, 0, 1}
  // the first move brings section 2 to the front, giving 2, 0, 1, and the other two are then in
  // place.
  for (int v = 0; v < n; ++v)
    FHeader->moveSection(FHeader->visualIndex(Order[static_cast<size_t>(v)]), v);
}

void TListView::SetLargeImages(TImageList* Value) {
  FLargeImages = Value;
  ApplyStyle();
}

void TListView::SetSmallImages(TImageList* Value) {
  FSmallImages = Value;
  ApplyStyle();
}

// Selection ranges come in no fixed row order, so the smallest top row is searched for. With
// nothing selected, -1 gives null.
TListItem* TListView::Selected() const {
  const QItemSelection sel = FReport->selectionModel()->selection();
  int best = -1;
  for (const QItemSelectionRange& r : sel)
    if (best < 0 || r.top() < best) best = r.top();
  return ItemAtRow(best);
}

void TListView::SetSelected(TListItem* Item) {
  QItemSelectionModel* sm = FReport->selectionModel();
  // Clearing the selection leaves the focused item as it is.
  if (!Item) {
    sm->clearSelection();
    return;
  }
  QModelIndex i = FModel->index(Item->Index(), 0);
  // Moves the focus along with the selection, so OnChange fires if the current item changes.
  sm->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TListView::SelCount() const {
  return static_cast<int>(FReport->selectionModel()->selectedRows().size());
}

TListItem* TListView::ItemFocused() const {
  return ItemAtRow(FReport->selectionModel()->currentIndex().row());
}

void TListView::SetItemFocused(TListItem* Item) {
  if (Item)
    Item->SetFocused(true);
  else
    FReport->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
}

// Sorts by OnCompare if set, otherwise by caption. A handler that leaves c at 0 declares the two
// items equal.
bool TListView::AlphaSort() {
  auto& items = FItems->FItems;
  FModel->Reorder([&] {
    if (OnCompare) {
      StableMergeSort(
          items, [this](const std::unique_ptr<TListItem>& A, const std::unique_ptr<TListItem>& B) {
            int c = 0;
            OnCompare(this, A.get(), B.get(), 0, c);
            return c;
          });
    } else {
      StableMergeSort(items,
                      [](const std::unique_ptr<TListItem>& A, const std::unique_ptr<TListItem>& B) {
                        return AnsiCompareStr(A->Caption(), B->Caption());
                      });
    }
    // The sort moves the pointers without marking the numbers stale, and Reorder asks for the new
    // indexes right afterwards.
    FItems->Renumber();
  });
  return true;
}

void TListView::EndLoading() {
  FLoading = false;
  Loaded();
}

int TListView::TextWidth(const std::string& S) const {
  return FReport->fontMetrics().horizontalAdvance(ToQString(S));
}

QAbstractItemView* TListView::ActiveView() const {
  return FViewStyle == vsReport ? static_cast<QAbstractItemView*>(FReport) : FIcons;
}

void TListView::EditCaption(TListItem* Item, const std::string& S) {
  Edit(Item, S);
}

void TListView::ClickColumn(int Index) {
  // Without columns the header still has a section that can be clicked.
  if (Index < 0 || Index >= FColumns->Count()) return;
  ColClick(FColumns->Items(Index));
}

void TListView::ColClick(TListColumn* Column) {
  if (OnColumnClick) OnColumnClick(this, Column);
}

void TListView::Edit(TListItem* Item, std::string S) {
  if (OnEdited) OnEdited(this, Item, S);
  // Stored after OnEdited has run, with whatever S holds by then. The change notice refreshes the
  // row.
  Item->SetCaption(S);
}

// Icon size and grid are taken from the image lists, so both are worked out anew.
void TListView::ImagesChanged() {
  ApplyStyle();
}

void TListView::DrawHeaderItem(QPainter&, const QRect&, int, bool) {}

// A room of 0 lets the header paint the caption across the full section.
int TListView::HeaderItemRoom(int) const {
  return 0;
}

std::string TListView::ItemToolTip(const TListItem*, int) const {
  return {};
}

// The index is only checked; the whole header is repainted.
void TListView::RepaintHeaderItem(int Index) {
  if (Index >= 0 && Index < FHeader->count()) FHeader->viewport()->update();
}

// Answers true when the event is used up and the view must not see it. Over empty space the
// handlers get a null item.
bool TListView::DragEvent(QAbstractItemView* View, QEvent* Event) {
  auto itemAt = [&](QPoint Pos) { return ItemAtRow(View->indexAt(Pos).row()); };
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(Event);
      if (OnDragOver && OnDragOver(this, itemAt(e->position().toPoint()), e->mimeData()))
        e->acceptProposedAction();
      else
        e->ignore();
      return true;
    }
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(Event);
      TListItem* item = itemAt(e->position().toPoint());
      // OnDragOver is asked once more, with the item actually under the drop.
      if (OnDragDrop && (!OnDragOver || OnDragOver(this, item, e->mimeData()))) {
        e->acceptProposedAction();
        OnDragDrop(this, item, e->mimeData());
      } else {
        e->ignore();
      }
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(Event);
      TListItem* item = itemAt(e->position().toPoint());
      // The filter sees the press before the view does, so Selected() tells the state before this
      // click: a drag needs an item that was selected already. With a modifier held, the click is
      // left to change the selection.
      FDragArmed = FDragMode == dmAutomatic && e->button() == Qt::LeftButton && item &&
                   item->Selected() && e->modifiers() == Qt::NoModifier;
      FDragStart = e->position().toPoint();
      return false;
    }
    case QEvent::MouseButtonRelease:
      FDragArmed = false;
      return false;
    case QEvent::MouseMove: {
      if (FDragMode != dmAutomatic) return false;
      auto* e = static_cast<QMouseEvent*>(Event);
      if (!(e->buttons() & Qt::LeftButton)) return false;
      // Qt's own drag never starts: the owner's does, or none.
      if (!FDragArmed) return true;
      // The distance is the sum of both axes: with a start distance of 10, a move by 4 and 5 is
      // still a click, and one by 6 and 4 starts the drag.
      if ((e->position().toPoint() - FDragStart).manhattanLength() <
          QApplication::startDragDistance())
        return true;
      // Disarmed before the callback, so one press starts at most one drag even if mouse moves
      // arrive while the callback runs.
      FDragArmed = false;
      if (OnStartDrag) OnStartDrag(this);
      return true;
    }
    default:
      return false;
  }
}

// Viewport events go to DragEvent first, and what it uses up ends there. The rest may reach the
// key or double-click callback.
bool TListView::eventFilter(QObject* Watched, QEvent* Event) {
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FReport), static_cast<QAbstractItemView*>(FIcons)})
    if (Watched == v->viewport() && DragEvent(v, Event)) return true;
  if (Event->type() == QEvent::KeyPress && OnKeyPress &&
      (Watched == FReport || Watched == FIcons)) {
    char key = KeyPressChar(*static_cast<QKeyEvent*>(Event));
    // A key that yields no character goes straight to the view. The handler can set key to 0 to
    // swallow it; otherwise the view handles the key as usual.
    if (key != 0) {
      OnKeyPress(this, key);
      if (key == 0) return true;
    }
  } else if (Event->type() == QEvent::MouseButtonDblClick && OnDblClick &&
             (Watched == FReport->viewport() || Watched == FIcons->viewport())) {
    // Returning true keeps the double click from the view, so its own reaction does not follow.
    // Without a handler the view gets it.
    OnDblClick(this);
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}
