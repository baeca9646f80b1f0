// Private to the layer: the client cursor, written once over a small row store and
// used by every recordset: rows with their keys and short values in memory, long
// values fetched by key, a visible order per recordset (filter, sort, index), the
// current row and the pending edit. Clones share the store.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ado/Criteria.h"
#include "platform/ado/Field.h"
#include "platform/ado/Properties.h"
#include "platform/ado/RecordsetData.h"
#include "platform/ado/ValueStream.h"
#include "platform/ado/detail/Internal.h"

namespace Ado {

class Connection;

namespace Detail {

// The values of one row, trailing NULLs left out: a row of a persisted file costs
// memory for the values it holds, not for its columns. Reading past the end gives
// NULL; writing there fills the gap with NULLs first.
class RowValues {
 public:
  RowValues() = default;
  RowValues(std::vector<Variant> Items) : FItems(std::move(Items)) {}
  RowValues& operator=(std::vector<Variant> Items) {
    FItems = std::move(Items);
    return *this;
  }
  const Variant& operator[](size_t Column) const {
    return Column < FItems.size() ? FItems[Column] : NullValue();
  }
  Variant& operator[](size_t Column) {
    if (Column >= FItems.size()) FItems.resize(Column + 1, Variant::Null());
    return FItems[Column];
  }
  void assign(size_t N, const Variant& V) { FItems.assign(N, V); }
  void resize(size_t N) { FItems.resize(N); }
  // Every column's value (N of them).
  std::vector<Variant> All(size_t N) const {
    std::vector<Variant> Out(FItems.begin(), FItems.begin() + std::min(N, FItems.size()));
    Out.resize(N, Variant::Null());
    return Out;
  }
  // Leaves the trailing NULLs out and gives back the room they took.
  void Compact() {
    size_t N = FItems.size();
    while (N > 0 && FItems[N - 1].IsNull()) --N;
    FItems.resize(N);
    FItems.shrink_to_fit();
  }
  // Bytes this row's values take in memory beyond the row itself (texts and arrays
  // counted by their length).
  size_t HeapBytes() const;

 private:
  static const Variant& NullValue();
  std::vector<Variant> FItems;
};

struct Row {
  int64_t Key = 0;
  RowValues Values;            // long columns hold Empty: read them by key
  std::vector<int64_t> Sizes;  // long columns: byte size, -1 for Null
  std::vector<Variant> Original;
  RowState State = RowState::Unchanged;
  // Deleted here, gone from the file, or (batch) pending deletion. Set through
  // Store::MarkRemoved, so that cursors know their order has rows to drop.
  bool Removed = false;
  bool Loaded = true;  // server cursors read values when the row becomes current
  bool Conflict = false;
  bool Affected = false;
};

// Where the rows came from, for loading, Requery and Resync.
struct SourceInfo {
  std::string Sql;  // all rows
  std::vector<Variant> Params;
  bool Keyed = false;  // rows have a key in column KeyColumn of Sql
  int KeyColumn = 0;
  std::vector<int> SqlColumnOf;      // per store column: column of Sql, -1 when none
  std::vector<char> SqlGivesLength;  // long columns: Sql gives length(), not the value
  std::string KeySql;                // keys only, for server cursors on tables
  std::string RowSql;                // one row by key (?1): short values and lengths
  std::vector<int> RowColumnOf;      // per store column: column of RowSql, -1 when none
  std::vector<std::string> LongSql;  // per column: its value by key (?1), or empty
};

struct Store {
  std::vector<ColumnInfo> Columns;
  std::vector<bool> Long;                  // read on demand by key
  std::vector<std::unique_ptr<Row>> Rows;  // position + 1 is the bookmark
  std::shared_ptr<Session> Sess;           // nullptr: rows live in memory only
  std::string BaseTable;                   // set when rows can be written back
  std::string KeyExpr;                     // quoted key column or the provider's row id
  TableKey Key;                            // the same, as the provider reads values by it
  std::vector<std::string> BaseColumns;    // per column: name in the base table, "" when none
  SourceInfo Source;
  bool FromFile = false;  // persisted file or in-memory data
  // Changes whenever a row of this store is removed; unique across stores, so a
  // cursor that saw this stamp knows its order holds no removed row.
  uint64_t RemovalStamp = NextRemovalStamp();

  void MarkRemoved(Row& R) {
    R.Removed = true;
    RemovalStamp = NextRemovalStamp();
  }
  static uint64_t NextRemovalStamp();
};

struct Cursor {
  explicit Cursor(Connection* Conn) : Conn(Conn) {}
  ~Cursor();

  Connection* Conn;  // for error recording; may be nullptr
  std::shared_ptr<Connection> ConnRef;
  std::shared_ptr<Store> S;
  ObjectStateEnum State = adStateClosed;
  CursorLocationEnum Location = adUseServer;
  CursorTypeEnum Type = adOpenForwardOnly;
  LockTypeEnum Lock = adLockReadOnly;
  int MaxRecords = 0, CacheSize = 1, PageSize = 10;
  MarshalOptionsEnum Marshal = adMarshalAll;
  std::string SourceText;
  int CommandKind = adCmdUnknown;
  bool TableDirect = false;

  std::vector<int> View;       // slots in visible order
  std::vector<int> PosOfSlot;  // slot -> index in View, -1 when hidden
  int Pos = -1;                // -1 BOF, View.size() EOF
  uint64_t CompactStamp = 0;   // the store's RemovalStamp when View was last free of removed rows
  bool CurrentFresh = false;   // server cursors: current row read since the move

  Variant FilterValue;  // Empty, text or group
  std::unique_ptr<Criteria> FilterCriteria;
  std::string SortText, IndexName;
  struct SortKey {
    int Column;
    bool Desc;
  };
  std::vector<SortKey> SortKeys, IndexKeys;

  EditModeEnum Edit = adEditNone;
  std::vector<Variant> EditValues;
  std::vector<char> Changed;
  // Per column of the pending edit (empty when none is streamed): a value that
  // Update writes from a stream.
  std::vector<StreamedValue> EditStreams;
  // Per column: the version of what the last Update wrote from a stream.
  std::vector<ValueVersion> WrittenVersions;
  int PosBeforeAdd = -1;

  Fields FieldList;
  Properties Props;

  // --- helpers
  [[noreturn]] void Fail(int32_t Number, const std::string& Text) const;
  void CheckOpen() const;
  void CheckClosed() const;
  bool IsServer() const { return Location == adUseServer; }
  bool ForwardOnly() const { return Type == adOpenForwardOnly; }
  bool Updatable() const;
  bool HasCurrent() const { return Pos >= 0 && Pos < static_cast<int>(View.size()); }
  Row& CurrentRow();  // raises adErrNoCurrentRecord
  Row& SlotRow(int Slot) { return *S->Rows[static_cast<size_t>(Slot)]; }

  void Load(const std::vector<Variant>& Params);
  void LoadRows(std::vector<std::unique_ptr<Row>>& Out, bool KeysOnly);
  void ReloadRow(Row& R);  // raises DB_E_DELETEDROW when the row is gone
  void EnsureLoaded(Row& R);
  void LoadAll();
  // Reads all rows again and gives their values to the rows in the store (only to
  // those not read yet when OnlyUnloaded); rows gone from the file are removed.
  void MergeFresh(bool OnlyUnloaded);
  Variant LongValue(const Row& R, int Column);
  Variant ValueOf(Row& R, int Column);  // long values fetched
  void BuildFields();
  void BuildProperties();

  void RebuildView(bool KeepCurrent);
  void Compact();  // drops removed rows from View; costs nothing when none were removed
  bool Compacted() const { return CompactStamp == S->RemovalStamp; }
  void SetPos(int P);
  void ImplicitUpdate();

  int64_t ActualSize(int Column);
  Variant FieldValue(int Column);
  // Without reading a long value: its stored size tells.
  bool ValueIsNull(int Column);
  void SetFieldValue(int Column, Variant V);
  void SetFieldStream(int Column, StreamedValue V);
  const StreamedValue* EditStream(int Column) const;
  void ClearEdit();
  // A read stream over the current row's stored value of a long column; nullptr
  // when it is NULL, pending in an edit or not in a table that can be read in place.
  std::unique_ptr<ValueStream> OpenValueStream(int Column);
  // The most bytes the column's value may have in the current row: the database's
  // limit less what the row's other values take.
  int64_t ValueRoom(int Column);
  void Update();
  // Writes the row's values Which (streamed ones from EditStreams) in one write
  // transaction; a row that would not fit the database's limit is refused first.
  void WriteRow(Row& R, bool Insert, const std::vector<Variant>& Values,
                const std::vector<char>& Which);
  void CheckRowFits(const Row& R, bool Insert, const std::vector<Variant>& Values,
                    const std::vector<char>& Which);
  void DeleteRow(Row& R);
  void Requery();
  void ResyncAll();
  std::vector<char> MatchFilter(const Criteria& C, const std::vector<int>& Slots);
  int CompareRows(const Row& A, const Row& B, const std::vector<SortKey>& Keys);
  std::vector<SortKey> ParseSort(const std::string& Text) const;
  int ColumnIndex(const std::string& Name) const;
  RecordsetData Snapshot();
  void OpenData(RecordsetData Data, LockTypeEnum LockType);
};

// Three-way comparison used by sort, index and criteria (Null first, numbers by
// value, text without regard to case, then by bytes).
// Ties is false for searches, where text equal but for case is equal.
int CompareValues(const Variant& A, const Variant& B, bool Ties = true);

}  // namespace Detail
}  // namespace Ado
