// The tree control the folder tree is built on: nodes with a caption, a data word
// and image indexes that the owner supplies when a node is drawn, a selection
// whose every change raises OnChange, and a recursive caption sort.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QTreeWidget>

#include "platform/rtl/Object.h"

class QMimeData;
class TImageList;
class TTreeView;

class TTreeNode : public QTreeWidgetItem {
 public:
  explicit TTreeNode(const std::string& AText = {}, intptr_t AData = 0);

  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value);
  intptr_t Data() const { return FData; }
  void SetData(intptr_t Value) { FData = Value; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value) { FImageIndex = Value; }
  int SelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int Value) { FSelectedIndex = Value; }

  TTreeNode* Parent() const { return static_cast<TTreeNode*>(parent()); }
  int Count() const { return childCount(); }
  TTreeNode* Item(int Index) const { return static_cast<TTreeNode*>(child(Index)); }
  TTreeNode* GetFirstChild() const { return Count() ? Item(0) : nullptr; }
  // Position among its siblings.
  int Index() const;
  int Level() const;
  TTreeNode* AddChild(const std::string& AText, intptr_t AData = 0);

  bool Expanded() const { return isExpanded(); }
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  bool Selected() const;
  void SetSelected(bool Value);
  // Expands every ancestor and scrolls the node into view.
  void MakeVisible();
  TTreeView* TreeView() const;

  QVariant data(int Column, int Role) const override;
  void setData(int Column, int Role, const QVariant& Value) override;

 private:
  std::string FText;
  intptr_t FData;
  int FImageIndex = -1;
  int FSelectedIndex = -1;
};

class TTreeNodes {
 public:
  explicit TTreeNodes(TTreeView* AOwner) : FOwner(AOwner) {}
  // Every node at every level.
  int Count() const;
  void Clear();
  // A node appended under Parent, or at the top level when Parent is none.
  TTreeNode* AddChild(TTreeNode* Parent, const std::string& S, intptr_t Data = 0);
  // Adds a node built elsewhere (with its children) at the top level.
  void AddTopNode(TTreeNode* Node);
  void Delete(TTreeNode* Node);
  TTreeNode* GetFirstNode() const;
  int TopCount() const;
  TTreeNode* TopItem(int Index) const;

 private:
  TTreeView* FOwner;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
// Node: the node under the mouse, none below the last one. DragOver answers
// whether Data may be dropped there.
using TTVDragOverEvent =
    std::function<bool(TObject* Sender, TTreeNode* Node, const QMimeData* Data)>;
using TTVDragDropEvent =
    std::function<void(TObject* Sender, TTreeNode* Node, const QMimeData* Data)>;
using TTVCompareEvent = std::function<void(TObject* Sender, TTreeNode* Node1, TTreeNode* Node2,
                                           int Data, int& Compare)>;

class TTreeView : public QTreeWidget, public TObject {
 public:
  explicit TTreeView(QWidget* Parent = nullptr);
  ~TTreeView() override;

  TTreeNodes* Items() { return &FItems; }
  TTreeNode* Selected() const;
  // Selecting raises OnChange exactly as a click does.
  void SetSelected(TTreeNode* Node);
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  bool RightClickSelect() const { return FRightClickSelect; }
  void SetRightClickSelect(bool Value) { FRightClickSelect = Value; }
  int Indent() const { return indentation(); }
  void SetIndent(int Value) { setIndentation(Value); }

  // Sorts the top nodes (and, with Recurse, every node's children) by caption:
  // OnCompare when assigned, else the locale order with letter case counting.
  bool AlphaSort(bool Recurse = true);
  // Sorts the children of Node, and below it with Recurse.
  void SortChildren(TTreeNode* Node, bool Recurse);

  TTVChangedEvent OnChange;
  TTVChangedEvent OnGetImageIndex;
  TTVChangedEvent OnGetSelectedIndex;
  TTVChangedEvent OnExpanded;
  TTVChangedEvent OnCollapsed;
  TTVCompareEvent OnCompare;
  TNotifyEvent OnDblClick;
  TTVDragOverEvent OnDragOver;
  TTVDragDropEvent OnDragDrop;

 protected:
  // Called before Node (with everything below it) is deleted, and with none
  // before all nodes are.
  virtual void NodeDeleting(TTreeNode*) {}
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  int CompareNodes(TTreeNode* A, TTreeNode* B);
  // Accepts or refuses a drag over the node at Pos, marking that node as the target.
  void DragOver(QDropEvent* Event);
  void SetDropTarget(TTreeNode* Node);
  void ApplySelectionColours();

  TTreeNodes FItems{this};
  TImageList* FImages = nullptr;
  bool FReadOnly = false;
  bool FHideSelection = true;
  bool FRightClickSelect = false;
  // No OnChange while nodes are being dropped.
  bool FClearing = false;
  // The node a drag hovers over, drawn highlighted (the selection stays).
  TTreeNode* FDropTarget = nullptr;
};
