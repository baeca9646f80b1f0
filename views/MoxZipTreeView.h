// The folder tree of an archive, built from a tree listing: the root "Archive"
// (data -2), one node per folder segment (data -1), created on demand and shared
// by names that differ only in letter case, and with ShowFiles a node per file
// (data = the entry index of its line).
#pragma once

#include <string>

#include "platform/rtl/Strings.h"
#include "views/TreeView.h"

constexpr intptr_t TreeRootData = -2;
constexpr intptr_t TreeFolderData = -1;

class TMoxZipTreeView : public TTreeView {
 public:
  explicit TMoxZipTreeView(QWidget* Parent = nullptr) : TTreeView(Parent) {}

  // Takes effect at the next LoadListing.
  bool ShowFiles() const { return FShowFiles; }
  void SetShowFiles(bool Value) { FShowFiles = Value; }

  // Drops every node and builds the tree from the listing (display paths, entry
  // index as each line's data), sorted by caption at every level, root expanded.
  void LoadListing(const TStrings& Listing);
  // Selects, expands and reveals the node of a folder path such as "docs\sub\",
  // raising OnChange for each node selected on the way; the root for a path
  // without "\" or a folder that does not exist. The path is taken by value: an
  // OnChange handler may change the string the caller passed (the list's filter).
  void SelectFolder(const std::string& Path);
  // The longest leading part of a folder path whose folders all exist in the tree
  // ("docs\" for "docs\gone\"), in the tree's letter case; empty for none.
  std::string ExistingFolder(const std::string& Path);
  // The selected node's folder path ("docs\sub\"); empty for none or the root.
  std::string GetSelectedFolder() const;
  // The first folder child whose caption equals Name, letter case ignored;
  // with Create a new one is appended when there is none.
  TTreeNode* FindTopFolder(const std::string& Name, bool Create);
  TTreeNode* FindChildFolder(TTreeNode* Parent, const std::string& Name, bool Create);
  // The root of the last load; none once the nodes were dropped.
  TTreeNode* RootNode() const;

 protected:
  void NodeDeleting(TTreeNode* Node) override;

 private:
  void ShowNode(TTreeNode* Node);

  bool FShowFiles = false;
  TTreeNode* FRootNode = nullptr;
};
