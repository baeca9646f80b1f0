// A set of rows from a table, a query, a stored query, a schema rowset or a
// persisted file, with a current row, moves, bookmarks, editing, filter, sort,
// find, index seek and clones.
//
// Cursors. A client cursor (adUseClient) is static: it keeps each row's key and its
// short values in memory and reads BLOB and long-text values on demand by key, so a
// table of large archives opens cheaply. A server cursor (adUseServer) is a keyset
// cursor (forward-only when asked for): it keeps only keys and reads each row when it
// becomes current, so changes of other connections show at once. CursorType() and
// LockType() report what was really provided (pessimistic locking is reported as
// optimistic). Rows are updatable when they come from one base table whose rows
// have keys; otherwise the recordset is read-only (Supports(adUpdate) is false).
//
// Bookmarks are doubles (held in a Variant) that stay valid for their row for the
// life of the open, also across Sort, Filter and Requery of rows that still exist.
// Touching a row that another connection deleted raises DB_E_DELETEDROW
// (0x80040E23).
#pragma once

#include <memory>
#include <string>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Field.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Variant.h"

class TStream;

namespace Ado {

class Command;
class Connection;
class Stream;
struct RecordsetData;

class Recordset : public std::enable_shared_from_this<Recordset> {
 public:
  Recordset();
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Settings. CursorLocation, CursorType, LockType, MaxRecords and
  // ActiveConnection may only change while closed (adErrObjectOpen).
  std::shared_ptr<Connection> ActiveConnection() const;
  void SetActiveConnection(std::shared_ptr<Connection> Value);  // nullptr detaches
  CursorLocationEnum CursorLocation() const;
  void SetCursorLocation(CursorLocationEnum Value);  // default adUseServer
  CursorTypeEnum CursorType() const;
  void SetCursorType(CursorTypeEnum Value);  // default adOpenForwardOnly
  LockTypeEnum LockType() const;
  void SetLockType(LockTypeEnum Value);  // default adLockReadOnly
  int MaxRecords() const;
  void SetMaxRecords(int Value);  // 0: all rows
  int CacheSize() const;
  void SetCacheSize(int Value);  // below 1 raises adErrInvalidArgument
  MarshalOptionsEnum MarshalOptions() const;
  void SetMarshalOptions(MarshalOptionsEnum Value);
  int PageSize() const;
  void SetPageSize(int Value);  // default 10
  int PageCount() const;
  // 1-based page of the current row; setting moves to the first row of that page.
  int AbsolutePage() const;
  void SetAbsolutePage(int Value);
  // 1-based position of the current row among the visible rows; -1 (adPosUnknown),
  // -2 (adPosBOF), -3 (adPosEOF) when there is none.
  int AbsolutePosition() const;
  void SetAbsolutePosition(int Value);
  // The visible rows (after Filter).
  int RecordCount() const;
  // Bytes the rows held in memory take (rows, their values and what they point to),
  // for benchmarks and tests that watch memory per row.
  int64_t RowMemoryBytes() const;
  ObjectStateEnum State() const;
  std::string Source() const;

  // Opens Source on Connection (or on ActiveConnection when nullptr). Options hold a
  // CommandTypeEnum (adCmdText SQL, adCmdTable / adCmdTableDirect a table, view or
  // stored query name, adCmdStoredProc a stored query, adCmdFile a persisted file,
  // adCmdUnknown / adCmdUnspecified: a bare or quoted name is a table, anything
  // else SQL) or-ed with ExecuteOptionEnum bits (accepted, opens are synchronous).
  // Names may be written bare, [bracketed] or "double-quoted". The current row is
  // the first one.
  void Open(const std::string& Source, std::shared_ptr<Connection> Connection = nullptr,
            CursorTypeEnum CursorType = adOpenUnspecified,
            LockTypeEnum LockType = adLockUnspecified, int Options = adCmdUnspecified);
  // Opens the rows of a Command (a stored query with its parameters, or SQL).
  void Open(Command& Source, CursorTypeEnum CursorType = adOpenUnspecified,
            LockTypeEnum LockType = adLockUnspecified, int Options = adCmdUnspecified);
  // Opens the rows of another open recordset (as a clone with its own position,
  // Filter and Sort), for callers that count or walk them apart.
  void Open(Recordset& Source);
  // Opens rows that are already in memory (persisted files, schema rowsets): a
  // client, static cursor whose edits stay in memory.
  void OpenData(RecordsetData Data, LockTypeEnum LockType = adLockBatchOptimistic);
  // Closing while an edit is pending raises adErrIllegalOperation, as it would lose
  // the edit; CancelUpdate first.
  void Close();
  // Re-runs the source; current row becomes the first.
  void Requery(int Options = -1);
  // A second recordset on the same rows with its own current row, Filter and Sort.
  // The clone is read-only when LockType is adLockReadOnly; a recordset without
  // bookmarks cannot be cloned (adErrFeatureNotAvailable).
  std::shared_ptr<Recordset> Clone(LockTypeEnum LockType = adLockUnspecified);
  bool Supports(CursorOptionEnum Option) const;

  Ado::Fields& Fields();
  Ado::Properties& Properties();

  // Position. EOF is a macro of the C library, hence IsEOF; IsBOF matches it.
  bool IsBOF() const;
  bool BOF() const { return IsBOF(); }
  bool IsEOF() const;
  void MoveFirst();
  void MoveLast();
  void MoveNext();  // at EOF raises adErrNoCurrentRecord
  void
  MovePrevious();  // at BOF raises adErrNoCurrentRecord; forward-only: adErrFeatureNotAvailable
  // Moves NumRecords from the current row (or from the row of Start when given); a
  // move before the first row ends at BOF, past the last at EOF.
  void Move(int NumRecords, const Variant& Start = {});
  Variant Bookmark() const;                // a double; no current row raises adErrNoCurrentRecord
  void SetBookmark(const Variant& Value);  // unknown: DB_E_BADBOOKMARK; deleted: DB_E_DELETEDROW
  // adCompareLessThan, adCompareEqual or adCompareGreaterThan by the rows' positions
  // in the current order.
  int CompareBookmarks(const Variant& Bookmark1, const Variant& Bookmark2) const;

  // Editing. AddNew starts a new row (values go in through Fields); Update writes
  // the pending edit (of the current row or the new one) to the file, then reads the
  // row back so auto-increment keys, defaults and computed values show; a row
  // deleted meanwhile by another connection raises DB_E_DELETEDROW.
  EditModeEnum EditMode() const;
  void AddNew();
  void Update();
  // Batch-optimistic recordsets keep updated rows pending until UpdateBatch; for
  // the other lock types the rows are written already and this does nothing.
  void UpdateBatch(AffectEnum AffectRecords = adAffectAll);
  void CancelUpdate();
  void CancelBatch(AffectEnum AffectRecords = adAffectAll);
  void Delete(AffectEnum AffectRecords = adAffectCurrent);
  // Re-reads the current row (adAffectCurrent) or all rows (adAffectAll) from the
  // file. A current row that is gone raises DB_E_DELETEDROW; with adAffectAll rows
  // that are gone leave the recordset.
  void Resync(AffectEnum AffectRecords = adAffectAll, ResyncEnum ResyncValues = adResyncAllValues);

  // Filter: Empty, "" or 0 removes it; a criteria text (Criteria.h) shows only the
  // matching rows; a FilterGroupEnum value shows a record group. A malformed text
  // raises adErrInvalidArgument naming what is wrong; the filter is then unchanged.
  // The current row becomes the first visible one.
  Variant Filter() const;
  void SetFilter(const Variant& Value);
  // "Name [ASC|DESC], ..."; empty restores the source's order.
  std::string Sort() const;
  void SetSort(const std::string& Value);
  // Index of the base table (opened with adCmdTableDirect); rows follow its order.
  std::string Index() const;
  void SetIndex(const std::string& Value);
  // Moves to the first row (in index order) whose leading index columns equal
  // KeyValues (one value or an array); not found: EOF.
  void Seek(const Variant& KeyValues, SeekEnum SeekOption = adSeekFirstEQ);
  // Searches from the current row (or Start) for a row matching Criteria, skipping
  // SkipRecords rows first; not found ends at EOF (forward) or BOF (backward).
  void Find(const std::string& Criteria, int SkipRecords = 0,
            SearchDirectionEnum SearchDirection = adSearchForward, const Variant& Start = {});

  // Persisted files: the formats are provided by a registered writer
  // (RecordsetPersistence.h); without one these raise adErrFeatureNotAvailable.
  void Save(const std::string& Destination, PersistFormatEnum PersistFormat = adPersistADTG);
  void Save(Stream& Destination, PersistFormatEnum PersistFormat = adPersistADTG);

  // The rows and columns as they stand (all rows, pending changes included), for the
  // persisted formats.
  RecordsetData Snapshot();

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

constexpr int adPosUnknown = -1;
constexpr int adPosBOF = -2;
constexpr int adPosEOF = -3;
constexpr int adCompareLessThan = 0;
constexpr int adCompareEqual = 1;
constexpr int adCompareGreaterThan = 2;

}  // namespace Ado
