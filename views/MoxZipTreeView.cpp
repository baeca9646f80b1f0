#include "views/MoxZipTreeView.h"

#include <string_view>
#include <unordered_map>

#include "platform/rtl/SysUtils.h"
#include "platform/ui/UpdatesGuard.h"

namespace {

// The folder children of the nodes built by one load, by folded caption, so that
// each lookup costs the same however many siblings there are. Children are only
// appended during a load, so the first match of a linear scan is the one kept.
class TFolderIndex {
 public:
  TTreeNode* Child(TTreeNode* Parent, std::string_view Name) {
    std::string key = LowerCase(Name);
    auto& kids = FIndex[Parent];
    auto it = kids.find(key);
    if (it != kids.end()) return it->second;
    TTreeNode* node = Parent->AddChild(std::string(Name), TreeFolderData);
    kids.emplace(std::move(key), node);
    return node;
  }

 private:
  std::unordered_map<TTreeNode*, std::unordered_map<std::string, TTreeNode*>> FIndex;
};

}  // namespace

void TMoxZipTreeView::LoadListing(const TStrings& Listing) {
  Items()->Clear();
  FRootNode = nullptr;
  TUpdatesGuard guard(this);
  // The tree is built and sorted before it is shown, so nothing is drawn or
  // reported until it is complete.
  auto* root = new TTreeNode("Archive", TreeRootData);
  struct TAttach {
    TMoxZipTreeView* View;
    TTreeNode* Root;
    ~TAttach() {
      View->SortChildren(Root, true);
      View->Items()->AddTopNode(Root);
      View->FRootNode = Root;
      Root->setExpanded(true);
    }
  } attach{this, root};
  TFolderIndex index;
  for (int i = 0; i < Listing.Count(); ++i) {
    std::string_view line = Listing[i];
    TTreeNode* folder = root;
    size_t start = 0;
    for (size_t bs = line.find('\\'); bs != std::string_view::npos; bs = line.find('\\', start)) {
      folder = index.Child(folder, line.substr(start, bs - start));
      start = bs + 1;
    }
    if (FShowFiles && start < line.size())
      folder->AddChild(std::string(line.substr(start)), Listing.Data(i));
  }
}

TTreeNode* TMoxZipTreeView::RootNode() const {
  // The pointer is only compared here: nodes dropped past the Items interface
  // (QTreeWidget::clear) must not leave a dangling root behind.
  if (FRootNode && indexOfTopLevelItem(FRootNode) < 0) return nullptr;
  return FRootNode;
}

void TMoxZipTreeView::NodeDeleting(TTreeNode* Node) {
  if (!Node || Node == FRootNode) FRootNode = nullptr;
}

TTreeNode* TMoxZipTreeView::FindTopFolder(const std::string& Name, bool Create) {
  TTreeNode* root = RootNode();
  return root ? FindChildFolder(root, Name, Create) : nullptr;
}

TTreeNode* TMoxZipTreeView::FindChildFolder(TTreeNode* Parent, const std::string& Name,
                                            bool Create) {
  if (!Parent) return nullptr;
  for (int i = 0; i < Parent->Count(); ++i) {
    TTreeNode* n = Parent->Item(i);
    // File nodes never stand in for folders: their name may repeat a folder's.
    if (n->Data() == TreeFolderData && AnsiSameText(n->Text(), Name)) return n;
  }
  return Create ? Parent->AddChild(Name, TreeFolderData) : nullptr;
}

void TMoxZipTreeView::ShowNode(TTreeNode* Node) {
  SetSelected(Node);
  Node->Expand(false);
  Node->MakeVisible();
}

void TMoxZipTreeView::SelectFolder(const std::string& Path) {
  TTreeNode* root = RootNode();
  if (!root) return;
  if (Path.find('\\') == std::string::npos) {
    ShowNode(root);
    return;
  }
  TTreeNode* found = nullptr;
  size_t start = 0;
  for (size_t bs = Path.find('\\'); bs != std::string::npos; bs = Path.find('\\', start)) {
    std::string segment = Path.substr(start, bs - start);
    start = bs + 1;
    TTreeNode* n = found ? FindChildFolder(found, segment, false) : FindTopFolder(segment, false);
    if (n) {
      found = n;
      ShowNode(n);
    } else {
      ShowNode(root);
      if (found) return;
    }
  }
}

std::string TMoxZipTreeView::ExistingFolder(const std::string& Path) {
  std::string result;
  TTreeNode* found = nullptr;
  size_t start = 0;
  for (size_t bs = Path.find('\\'); bs != std::string::npos; bs = Path.find('\\', start)) {
    std::string segment = Path.substr(start, bs - start);
    start = bs + 1;
    TTreeNode* n = found ? FindChildFolder(found, segment, false) : FindTopFolder(segment, false);
    if (!n) break;
    found = n;
    result += n->Text() + "\\";
  }
  return result;
}

std::string TMoxZipTreeView::GetSelectedFolder() const {
  std::string result;
  for (TTreeNode* n = Selected(); n && n->Parent(); n = n->Parent())
    if (n->Data() < 0) result = n->Text() + "\\" + result;
  return result;
}
