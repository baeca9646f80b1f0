// The history of the rows' archives in one database: what each change of a row's
// archive took away (removed and replaced entries as their raw records, whole
// archives that were replaced or whose row was deleted) and the names it added,
// so that a change can be undone and deleted files brought back. It is kept in
// the table MoxHistory of the database itself, created on first use, and written
// inside the change's own transaction (TBlobContent::WithinWrite), so that a
// change and its history are stored together or not at all.
//
// Everything goes through the connection's commands and recordsets with
// parameters for every value, in the provider's Jet-style types, so the history
// is a table like the others on any provider. Two settings bound it, kept in the
// table MoxSettings: the age of an item (30 days by default) and the bytes kept
// (10 % of the database's size or 1 GB, whichever is smaller: the size of the
// file, or what the server reports for the database). The oldest changes go
// first, in the same transaction as a new one; the newest change is always kept,
// so that it can be undone, and goes once a later one needs the room.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"

namespace Ado {
class Connection;
}

enum class THistoryKind {
  Removed,  // an entry a change took away or replaced: its raw record is kept
  Added,    // an entry a change added: only its name is kept
  Archive,  // a whole archive (replaced, or its row deleted): its bytes are kept
};

// One kept item, as listed (its bytes are read apart, by OpenRecord).
struct THistoryItem {
  int64_t ID = 0;
  int64_t RowID = 0;
  int64_t Change = 0;  // shared by the items of one change; later changes have larger ones
  TDateTime At = 0;
  std::string User;
  std::string Operation;  // "Delete", "Replace", "Add", "Restore", "Undo", ...
  THistoryKind Kind = THistoryKind::Removed;
  // The stored name; for an archive, the description the row had.
  std::string Name;
  int64_t Size = 0;   // the entry's uncompressed size, or the archive's size
  int64_t Bytes = 0;  // what keeping it takes
};

// What one change of a row leaves to the history.
struct TRowChange {
  struct TItem {
    THistoryKind Kind = THistoryKind::Removed;
    std::string Name;
    int64_t Size = 0;
    std::string Central;  // a removed entry's central record
    std::string Files;    // an archive's file list, for the search
    // Where the item's bytes (record or archive) lie in Records.
    int64_t Offset = 0;
    int64_t Bytes = 0;
  };
  int64_t RowID = 0;
  std::string Operation;
  std::vector<TItem> Items;
  std::shared_ptr<TStream> Records;
  // The most bytes the history may keep, as read when the change began (MaxBytes);
  // -1: Keep reads it.
  int64_t Room = -1;
};

// An item found by a search, with the name that matched (for an archive, the
// line of its file list).
struct THistoryMatch {
  THistoryItem Item;
  std::string Name;
};

class TRowHistory {
 public:
  explicit TRowHistory(std::shared_ptr<Ado::Connection> Connection);

  // The columns of the archive table that the history reads from a row.
  std::string KeyField = "ID";
  std::string DescField = "Desc";
  // Who the items are kept for; when empty, the connection's user when it names
  // one, else the user of the process.
  std::string User;
  // The clock the items are stamped with and aged by (a seam for tests).
  std::function<TDateTime()> Clock;

  // Keeps Change and prunes what the settings no longer allow, in the caller's
  // transaction when one is open (the change's own write). False when nothing was
  // kept (no items, or the history is off).
  bool Keep(const TRowChange& Change);

  // The items of one row, or of every row, oldest first.
  std::vector<THistoryItem> Items(std::optional<int64_t> RowID = std::nullopt);
  // The items of the row's last change (empty when none is kept).
  std::vector<THistoryItem> LastChange(int64_t RowID);
  // Removed entries and archives whose names contain Text (letter case ignored),
  // each name of a row once, as it was kept last.
  std::vector<THistoryMatch> Find(const std::string& Text);
  // The item's kept bytes, read in place; nullptr when it keeps none.
  std::unique_ptr<TStream> OpenRecord(int64_t ItemID);
  // A removed entry's central record.
  std::string CentralRecord(int64_t ItemID);
  // Empties the history of one row, or all of it; answers the items removed.
  int Purge(std::optional<int64_t> RowID = std::nullopt);

  // Settings. The maximum age in days, and the most bytes kept: the set value, or
  // the default when none is set (nullopt clears it).
  double MaxAgeDays();
  void SetMaxAgeDays(double Days);
  std::optional<int64_t> MaxBytesSetting();
  void SetMaxBytes(std::optional<int64_t> Bytes);
  // 0 keeps nothing: the history is off.
  int64_t MaxBytes();

  const std::shared_ptr<Ado::Connection>& Connection() const { return FConnection; }

 private:
  bool HasTable(const std::string& Name);
  std::string Who() const;
  // Runs Make to create the table Name when the database has none.
  void MakeUnlessPresent(const std::string& Name, const std::function<void()>& Make);
  void CreateTables();  // the history's, unless present
  std::optional<std::string> Setting(const std::string& Name);
  void PutSetting(const std::string& Name, const std::optional<std::string>& Value);
  // Removes the oldest changes until Needed more bytes fit in Room (all but the
  // newest changes may go), and every change older than the maximum age.
  void Prune(int64_t Needed, int64_t Room);
  std::vector<THistoryItem> Select(const std::string& Where, const std::vector<int64_t>& Values);
  int64_t DatabaseSize();

  std::shared_ptr<Ado::Connection> FConnection;
};

// "removed", "added", "archive" and back.
std::string HistoryKindName(THistoryKind Kind);
