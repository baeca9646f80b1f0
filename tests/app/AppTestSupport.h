// What the window tests share: small archives built byte by byte (so hostile
// names can be stored exactly), database files with chosen rows, reading the rows
// back through a connection of their own, and a fixture with a window over a
// fresh database answered by TScriptedUi.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "app/Unit1.h"
#include "platform/ui/QtTestEnvironment.h"
#include "platform/ui/ScriptedUi.h"

namespace apptest {

// name, data; a name ending in "/" is a folder entry. Entries are stored (method 0).
using TEntryList = std::vector<std::pair<std::string, std::string>>;
std::string MakeZip(const TEntryList& Entries);

struct TRow {
  int ID = 0;
  std::string Zip;
  std::string Desc;
  std::string Files;
  bool ZipNull = false;
};

// A new database with Table1 and the given rows (ZipNull rows hold NULL in ZIP).
void MakeDatabase(const std::string& FileName, const std::vector<TRow>& Rows);
// Every row in ID order, read through a new connection.
std::vector<TRow> ReadRows(const std::string& FileName);
// Entry names of an archive, in directory order (through the archive engine).
std::vector<std::string> ZipNames(const std::string& ZipBytes);

std::string ReadFile(const std::string& FileName);
void WriteFile(const std::string& FileName, const std::string& Data);

// A file of Size bytes of pseudo-random letters and line breaks: it compresses
// to about two thirds, taking long enough that work on it can be watched.
void WriteTextFile(const std::string& FileName, size_t Size);

// Runs the event loop until Done holds or Ms milliseconds have passed; Done's last answer.
bool SpinUntil(const std::function<bool()>& Done, int Ms = 5000);

// Whether unzip -t (when installed) finds the archive sound; its output in Output.
bool UnzipTests(const std::string& ZipBytes, std::string& Output);

// The archive most tests start from.
TEntryList SampleEntries();

class WindowTest : public ::testing::Test {
 protected:
  // A database with one row holding SampleEntries(), then the window on it.
  void SetUp() override;
  void TearDown() override;
  void OpenWindow(const std::vector<TRow>& Rows);
  void CloseWindow();

  // Captions of the list's items in display order.
  std::vector<std::string> ListCaptions() const;
  TListItem* ListItem(const std::string& Caption) const;
  // Selects exactly the items with these captions.
  void SelectItems(const std::vector<std::string>& Captions);
  // Captions of the tree's nodes below the root, depth first ("docs", "docs/sub").
  std::vector<std::string> TreePaths() const;
  TTreeNode* TreeNode(const std::string& Path) const;  // "docs/sub"; "" is the root
  void Trigger(QAction* Action);
  std::vector<std::string> CurrentZipNames() const;
  // Makes the window the active one, so that its shortcuts take keys.
  void Activate();
  std::string Db() const { return FDir / "db.mdb"; }

  TempDir FDir;
  TScriptedUi FUi;
  std::unique_ptr<TForm1> FForm;
};

}  // namespace apptest
