/*
 * Puts a caption, a data word and image numbers on Qt's tree items and turns Qt's signals and drag
 * events into calls to the owner's handlers. The view fetches what it paints through data(), and
 * edits come back through setData() into SetText(). FClearing silences OnChange while the tree is
 * cleared or sorted. FDropTarget is a bare pointer, set by the drag code and read by data() to
 * colour that node, so Clear and Delete reset it before nodes go.
 */
#include "views/TreeView.h"

#include <QApplication>
#include <QDropEvent>
#include <QMouseEvent>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/QtText.h"
#include "views/detail/StableSort.h"

// Replaces Qt's default flags, which would also let a node be dragged and dropped on. Editable
// only permits editing; the view's SetReadOnly picks the gestures that start it.
TTreeNode::TTreeNode(const std::string& AText, intptr_t AData)
    : QTreeWidgetItem(UserType), FText(AText), FData(AData) {
  setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
}

void TTreeNode::SetText(const std::string& Value) {
  FText = Value;
  emitDataChanged();
}

// Gives -1 for a node with no parent and no tree, as top nodes are while AlphaSort has them taken
// out.
int TTreeNode::Index() const {
  if (QTreeWidgetItem* p = parent()) return p->indexOfChild(const_cast<TTreeNode*>(this));
  if (QTreeWidget* w = treeWidget()) return w->indexOfTopLevelItem(const_cast<TTreeNode*>(this));
  return -1;
}

int TTreeNode::Level() const {
  int level = 0;
  for (QTreeWidgetItem* p = parent(); p; p = p->parent()) ++level;
  return level;
}

TTreeNode* TTreeNode::AddChild(const std::string& AText, intptr_t AData) {
  auto* node = new TTreeNode(AText, AData);
  addChild(node);
  return node;
}

void TTreeNode::Expand(bool Recurse) {
  setExpanded(true);
  if (Recurse)
    for (int i = 0; i < Count(); ++i) Item(i)->Expand(true);
}

void TTreeNode::Collapse(bool Recurse) {
  setExpanded(false);
  if (Recurse)
    for (int i = 0; i < Count(); ++i) Item(i)->Collapse(true);
}

bool TTreeNode::Selected() const {
  return treeWidget() && treeWidget()->currentItem() == this;
}

void TTreeNode::SetSelected(bool Value) {
  if (TTreeView* tv = TreeView()) {
    // Switching off a node that is not current leaves another node's selection alone.
    if (Value)
      tv->SetSelected(this);
    else if (Selected())
      tv->SetSelected(nullptr);
  }
}

void TTreeNode::MakeVisible() {
  for (QTreeWidgetItem* p = parent(); p; p = p->parent()) p->setExpanded(true);
  if (QTreeWidget* w = treeWidget()) w->scrollToItem(this);
}

TTreeView* TTreeNode::TreeView() const {
  return static_cast<TTreeView*>(treeWidget());
}

QVariant TTreeNode::data(int Column, int Role) const {
  if (Column != 0) return {};
  if (Role == Qt::DisplayRole || Role == Qt::EditRole) return ToQString(FText);
  if (Role == Qt::DecorationRole) {
    TTreeView* tv = TreeView();
    if (!tv || !tv->FImages) return {};
    // The owner decides the picture each time the node is drawn.
    auto* self = const_cast<TTreeNode*>(this);
    // The handler runs before the number is read and may set it with SetImageIndex or
    // SetSelectedIndex. Those raise no change signal, so painting does not set off another
    // repaint.
    bool sel = isSelected() || Selected();
    if (sel && tv->OnGetSelectedIndex)
      tv->OnGetSelectedIndex(tv, self);
    else if (!sel && tv->OnGetImageIndex)
      tv->OnGetImageIndex(tv, self);
    QIcon icon = tv->FImages->Icon(sel ? FSelectedIndex : FImageIndex);
    return icon.isNull() ? QVariant() : QVariant(icon);
  }
  if (Role == Qt::BackgroundRole) {
    TTreeView* tv = TreeView();
    if (tv && tv->FDropTarget == this)
      return tv->palette().brush(QPalette::Active, QPalette::Highlight);
  }
  if (Role == Qt::ForegroundRole) {
    TTreeView* tv = TreeView();
    if (tv && tv->FDropTarget == this)
      return tv->palette().brush(QPalette::Active, QPalette::HighlightedText);
  }
  return QTreeWidgetItem::data(Column, Role);
}

void TTreeNode::setData(int Column, int Role, const QVariant& Value) {
  if (Column == 0 && (Role == Qt::EditRole || Role == Qt::DisplayRole)) {
    // The inline editor delivers its text here. Left to the base class it would land in Qt's
    // storage while data() went on showing FText.
    SetText(FromQString(Value.toString()));
    return;
  }
  QTreeWidgetItem::setData(Column, Role, Value);
}

// Nodes -------------------------------------------------------------------------

static int CountBelow(QTreeWidgetItem* Node) {
  // Node itself is not counted: two children, one with three of its own, give 2 + 3 = 5.
  int n = Node->childCount();
  for (int i = 0; i < Node->childCount(); ++i) n += CountBelow(Node->child(i));
  return n;
}

int TTreeNodes::Count() const {
  int n = FOwner->topLevelItemCount();
  for (int i = 0; i < FOwner->topLevelItemCount(); ++i) n += CountBelow(FOwner->topLevelItem(i));
  return n;
}

void TTreeNodes::Clear() {
  FOwner->FDropTarget = nullptr;
  // Called while the nodes can still be read. The flag then keeps the loss of the current item
  // from reaching OnChange.
  FOwner->NodeDeleting(nullptr);
  FOwner->FClearing = true;
  FOwner->clear();
  FOwner->FClearing = false;
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S, intptr_t Data) {
  if (Parent) return Parent->AddChild(S, Data);
  auto* node = new TTreeNode(S, Data);
  FOwner->addTopLevelItem(node);
  return node;
}

void TTreeNodes::AddTopNode(TTreeNode* Node) {
  FOwner->addTopLevelItem(Node);
}

void TTreeNodes::Delete(TTreeNode* Node) {
  if (!Node) return;
  FOwner->FDropTarget = nullptr;
  // The node and its children are still intact here. Whether it is current is read only
  // afterwards, as an override may move the selection.
  FOwner->NodeDeleting(Node);
  bool wasCurrent = Node->Selected();
  if (wasCurrent) FOwner->FClearing = true;
  delete Node;
  FOwner->FClearing = false;
}

TTreeNode* TTreeNodes::GetFirstNode() const {
  return TopItem(0);
}

int TTreeNodes::TopCount() const {
  return FOwner->topLevelItemCount();
}

TTreeNode* TTreeNodes::TopItem(int Index) const {
  return static_cast<TTreeNode*>(FOwner->topLevelItem(Index));
}

// The control ---------------------------------------------------------------

TTreeView::TTreeView(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  // Follows the current item, as Selected() does, so moves by mouse, keyboard and code all arrive
  // here.
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Current, QTreeWidgetItem*) {
            if (!FClearing && OnChange) OnChange(this, static_cast<TTreeNode*>(Current));
          });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* I) {
    if (OnExpanded) OnExpanded(this, static_cast<TTreeNode*>(I));
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* I) {
    if (OnCollapsed) OnCollapsed(this, static_cast<TTreeNode*>(I));
  });
  SetReadOnly(false);
  ApplySelectionColours();
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
}

TTreeView::~TTreeView() {
  // Empties the tree while the handlers and the flag still exist. NodeDeleting is not called,
  // since a derived class's part is already destroyed.
  FClearing = true;
  clear();
}

TTreeNode* TTreeView::Selected() const {
  return static_cast<TTreeNode*>(currentItem());
}

void TTreeView::SetSelected(TTreeNode* Node) {
  if (Node)
    setCurrentItem(Node);
  else
    setCurrentItem(nullptr);
}

void TTreeView::SetImages(TImageList* Value) {
  // The list is borrowed and read at each paint, so it must outlive the view or be replaced with
  // null first.
  FImages = Value;
  if (Value) setIconSize(QSize(Value->Width(), Value->Height()));
  viewport()->update();
}

void TTreeView::SetReadOnly(bool Value) {
  FReadOnly = Value;
  setEditTriggers(Value ? QAbstractItemView::NoEditTriggers
                        : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void TTreeView::SetHideSelection(bool Value) {
  FHideSelection = Value;
  ApplySelectionColours();
}

void TTreeView::ApplySelectionColours() {
  // Starting from the application palette keeps earlier calls from building up. With hiding on, a
  // selected row in the inactive group gets the plain base and text colours and looks unselected;
  // otherwise it keeps the active highlight.
  QPalette p = QApplication::palette(this);
  QPalette::ColorGroup from = FHideSelection ? QPalette::Inactive : QPalette::Active;
  QPalette::ColorRole back = FHideSelection ? QPalette::Base : QPalette::Highlight;
  QPalette::ColorRole text = FHideSelection ? QPalette::Text : QPalette::HighlightedText;
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(from, back));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(from, text));
  setPalette(p);
}

int TTreeView::CompareNodes(TTreeNode* A, TTreeNode* B) {
  if (OnCompare) {
    // A handler that leaves this at 0 declares the nodes equal, and the stable sort keeps their
    // order. A positive value puts B ahead of A.
    int c = 0;
    OnCompare(this, A, B, 0, c);
    return c;
  }
  return AnsiCompareStr(A->Text(), B->Text());
}

void TTreeView::SortChildren(TTreeNode* Node, bool Recurse) {
  if (Node->childCount() > 1) {
    QList<QTreeWidgetItem*> taken = Node->takeChildren();
    std::vector<TTreeNode*> kids;
    kids.reserve(static_cast<size_t>(taken.size()));
    for (QTreeWidgetItem* i : taken) kids.push_back(static_cast<TTreeNode*>(i));
    StableMergeSort(kids, [this](TTreeNode* A, TTreeNode* B) { return CompareNodes(A, B); });
    taken.clear();
    for (TTreeNode* k : kids) taken.append(k);
    Node->addChildren(taken);
  }
  // Outside the size test, because an only child may have many children to sort.
  if (Recurse)
    for (int i = 0; i < Node->childCount(); ++i) SortChildren(Node->Item(i), true);
}

static void CollectExpanded(QTreeWidgetItem* Node, std::vector<QTreeWidgetItem*>& Out) {
  if (Node->isExpanded()) Out.push_back(Node);
  for (int i = 0; i < Node->childCount(); ++i) CollectExpanded(Node->child(i), Out);
}

bool TTreeView::AlphaSort(bool Recurse) {
  // Taking nodes out forgets their expansion; it is put back afterwards.
  TTreeNode* current = Selected();
  // Plain pointers are enough, as sorting moves nodes and deletes none.
  std::vector<QTreeWidgetItem*> expanded;
  for (int i = 0; i < topLevelItemCount(); ++i) CollectExpanded(topLevelItem(i), expanded);
  // Taking nodes out would otherwise report passing changes of the current node. The flag stays up
  // until the old one is restored.
  FClearing = true;
  std::vector<TTreeNode*> tops;
  while (topLevelItemCount() > 0) tops.push_back(static_cast<TTreeNode*>(takeTopLevelItem(0)));
  // The top nodes are detached now, so inside OnCompare their TreeView() is null.
  StableMergeSort(tops, [this](TTreeNode* A, TTreeNode* B) { return CompareNodes(A, B); });
  for (TTreeNode* t : tops) {
    if (Recurse) SortChildren(t, true);
    addTopLevelItem(t);
  }
  // Has to wait until the nodes are back, as Qt ignores expansion of a detached node.
  for (QTreeWidgetItem* e : expanded) e->setExpanded(true);
  if (current) setCurrentItem(current);
  FClearing = false;
  return true;
}

void TTreeView::mousePressEvent(QMouseEvent* Event) {
  // Without RightClickSelect a right click leaves the selection alone.
  if (Event->button() == Qt::RightButton && !FRightClickSelect) {
    Event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(Event);
}

void TTreeView::SetDropTarget(TTreeNode* Node) {
  if (Node == FDropTarget) return;
  FDropTarget = Node;
  viewport()->update();
}

void TTreeView::DragOver(QDropEvent* Event) {
  auto* node = static_cast<TTreeNode*>(itemAt(Event->position().toPoint()));
  // Without OnDragOver the drag is refused. Over empty space the handler gets a null node and
  // decides.
  if (OnDragOver && OnDragOver(this, node, Event->mimeData())) {
    Event->acceptProposedAction();
    SetDropTarget(node);
  } else {
    Event->ignore();
    SetDropTarget(nullptr);
  }
}

void TTreeView::dragEnterEvent(QDragEnterEvent* Event) {
  DragOver(Event);
}

void TTreeView::dragMoveEvent(QDragMoveEvent* Event) {
  DragOver(Event);
}

void TTreeView::dragLeaveEvent(QDragLeaveEvent* Event) {
  SetDropTarget(nullptr);
  Event->accept();
}

void TTreeView::dropEvent(QDropEvent* Event) {
  SetDropTarget(nullptr);
  auto* node = static_cast<TTreeNode*>(itemAt(Event->position().toPoint()));
  // The node under the release point is looked up anew and OnDragOver asked again, so the drop
  // follows the handler's latest answer.
  if (!OnDragDrop || (OnDragOver && !OnDragOver(this, node, Event->mimeData()))) {
    Event->ignore();
    return;
  }
  Event->acceptProposedAction();
  OnDragDrop(this, node, Event->mimeData());
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent* Event) {
  QTreeWidget::mouseDoubleClickEvent(Event);
  // Comes after Qt's own handling, and also for a double click on empty space.
  if (OnDblClick) OnDblClick(this);
}
