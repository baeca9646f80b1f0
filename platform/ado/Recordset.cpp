// Recordset: opening the sources (tables, SQL, stored queries, files, in-memory
// rows) and the public operations over the client cursor.
#include "platform/ado/Recordset.h"

#include <algorithm>

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Providers.h"
#include "platform/ado/RecordsetPersistence.h"
#include "platform/ado/Stream.h"
#include "platform/ado/detail/Cursor.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

// Opens rows from tables, SQL text, stored queries, persisted files or another recordset, and
// moves through, edits, filters, sorts, searches and saves them. Opening runs in a fixed order: a
// setup function fills the column lists and statements of the store S, then FinishOpen settles
// type and lock, reads the rows and builds the fields and the view. Pos is an index into View,
// View holds slots of S->Rows, and PosOfSlot leads from a slot back to its position. S may be
// shared by several cursors, while position, edit buffer, filter and order belong to one cursor.
// Operations that move or reorder first finish a pending edit with ImplicitUpdate, and those that
// compute positions call Compact before they do so.
struct Recordset::Impl : Detail::Cursor {
  Impl() : Cursor(nullptr) {}
};

namespace {

// Returns a reference, so registering and looking up work on the same pointer. The function-local
// static is built at the first call, which lets a handler be registered during static
// initialization. It stays null until then, and callers have to test for that.
std::shared_ptr<RecordsetPersistence>& PersistenceSlot() {
  static std::shared_ptr<RecordsetPersistence> Handler;
  return Handler;
}

const char* kNoCurrent =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";

// Runs F and records an EOleException in the connection's Errors before passing it on.
template <class Fn>
auto Guard(Detail::Cursor& C, Fn&& F) -> decltype(F()) {
  try {
    return F();
  } catch (const EOleException& E) {
    // Connection::Fail may itself throw while it records the error. That second exception is
    // swallowed here, and the bare throw below passes on the one F raised, because the inner
    // handler has ended by then.
    if (C.Conn) {
      try {
        C.Conn->Fail(E.ErrorCode(), E.Message(), E.Source(), E.NativeError());
      } catch (const EOleException&) {
      }
    }
    throw;
  }
}

// Tells a table or query name from a statement when the command kind is unknown. "Orders" passes,
// "SELECT 1" fails on its space and "a.b" on its dot; a quoted or bracketed text passes whatever
// it holds. A true result is only a hint, since Open still looks the name up.
bool LooksLikeName(const std::string& Text) {
  std::string T = Trim(Text);
  if (T.empty()) return false;
  if (IsQuotedName(T, '[', ']') || (T.front() == '"' && T.back() == '"' && T.size() >= 2))
    return true;
  // A closing bracket cannot begin anything in a statement, so a bare name may hold
  // one ("we]ird").
  for (char C : T)
    if (!(IsAsciiAlphaNumeric(C) || C == '_' || C == ' ' || C == '$' || C == ']' ||
          static_cast<unsigned char>(C) >= 0x80))
      return false;
  // A space gets through the loop but is refused here, so a bare Order Details is treated as SQL
  // while [Order Details] is treated as a name.
  return T.find(' ') == std::string::npos;
}

// Fills the column lists and builds the statements for reading one table directly. With a key
// there are statements for whole rows, for keys alone, for one row and for one long value; without
// a key there is just the plain select, and the result is read-only.
void SetupTable(Detail::Cursor& C, Detail::Session& Ses, const std::string& Name) {
  std::string Canon = Ses.FindTable(Name);
  if (Canon.empty()) C.Fail(DB_E_NOTABLE, "The table '" + Name + "' does not exist.");
  auto Cols = Ses.TableColumns(Canon);
  Detail::TableKey TK = Ses.KeyOf(Canon);
  bool RowId = TK.Keyed;
  auto& S = *C.S;
  Detail::SourceInfo& Src = S.Source;
  const std::string& Key = TK.KeyExpr;
  std::string List;
  // The key takes column 0 of Sql, which shifts the table's own columns by one; RowSql has no key
  // column, so the shift is taken back there. A keyed table with columns A and B gives SqlColumnOf
  // 1, 2 and RowColumnOf 0, 1.
  int Col = RowId ? 1 : 0;
  for (auto& TC : Cols) {
    S.Columns.push_back(TC.Info);
    S.Long.push_back(RowId && TC.Long);
    S.BaseColumns.push_back(TC.Info.Name);
    std::string Q = QuoteIdentifier(TC.Info.Name);
    bool Long = RowId && TC.Long;
    // A long column is selected through SizeExpr instead of by value, and SqlGivesLength records
    // this. The value itself is fetched later with LongSql, which finds its row by key, so a table
    // without a key has to read its long columns in full.
    List += (List.empty() ? "" : ", ") + (Long ? Ses.SizeExpr(Q, TC.Info.Type) : Q);
    Src.SqlColumnOf.push_back(Col);
    Src.RowColumnOf.push_back(Col - (RowId ? 1 : 0));
    Src.SqlGivesLength.push_back(Long);
    Src.LongSql.push_back(Long ? "SELECT " + Q + " FROM " + QuoteIdentifier(Canon) + " WHERE " +
                                     Key + " = ?1"
                               : std::string());
    ++Col;
  }
  std::string From = " FROM " + QuoteIdentifier(Canon);
  if (RowId) {
    Src.Keyed = true;
    Src.KeyColumn = 0;
    // In key order, as the embedded provider's rows come when nothing else is said.
    std::string Order = " ORDER BY " + Key;
    Src.Sql = "SELECT " + Key + (List.empty() ? "" : ", " + List) + From + Order;
    Src.KeySql = "SELECT " + Key + From + Order;
    // The parameter ?1 is the row's key. The constant 1 stands in when the table has no columns,
    // as an empty select list would not be valid SQL.
    Src.RowSql =
        "SELECT " + (List.empty() ? std::string("1") : List) + From + " WHERE " + Key + " = ?1";
    // BaseTable is set in the keyed branch alone. FinishOpen takes an empty BaseTable as the sign
    // that rows cannot be written and makes the cursor read-only.
    S.BaseTable = Canon;
    S.KeyExpr = Key;
    S.Key = TK;
  } else {
    Src.Sql = "SELECT " + (List.empty() ? std::string("1") : List) + From;
    for (auto& Ci : S.Columns) Ci.Attributes &= ~(adFldUpdatable | adFldUnknownUpdatable);
  }
  // The limit has to come after ORDER BY, so it is added once the statements are complete. RowSql
  // names a single row and needs none. An empty KeySql must stay empty, because FinishOpen tests
  // for that before it loads keys only.
  if (C.MaxRecords > 0) {
    Src.Sql += " LIMIT " + IntToStr(C.MaxRecords);
    if (!Src.KeySql.empty()) Src.KeySql += " LIMIT " + IntToStr(C.MaxRecords);
  }
}

// How often the statement reads the table Base: the names its FROM and JOIN
// clauses give, with the views they name read in turn. A result reads rows of one
// table as they stand only when it reads that table once; a self join or a
// subquery on the same table mixes columns of different rows.
int TableReads(Detail::Session& Ses, const std::string& Sql, const std::string& Base,
               const std::vector<Detail::TableEntry>& Tables, int Depth = 0) {
  using Detail::Token;
  auto T = Detail::Tokenize(Sql);
  auto Next = [&](size_t I) {
    while (I < T.size() && T[I].K == Token::Space) ++I;
    // May return T.size() when only spaces follow, so the result has to be checked against the end
    // before it is used as an index.
    return I;
  };
  // Gives an empty name for anything that is neither a word nor a quoted identifier, such as the
  // parenthesis that opens a subquery. The main loop then reaches the subquery's own FROM by
  // itself.
  auto NameAt = [&](size_t I) -> std::string {
    if (I >= T.size()) return {};
    if (T[I].K == Token::Ident) return T[I].Value;
    if (T[I].K == Token::Word) return T[I].Text;
    return {};
  };
  int Reads = 0;
  // Per parenthesis depth: inside a FROM list, where "," starts another table.
  std::vector<char> InFrom(1, 0);
  static const char* const kClauseEnds[] = {"WHERE", "GROUP", "ORDER",  "HAVING",
                                            "LIMIT", "UNION", "EXCEPT", "INTERSECT",
                                            "ON",    "USING", "WINDOW"};
  for (size_t I = 0; I < T.size(); ++I) {
    const Token& X = T[I];
    if (X.Text == "(") {
      // A new parenthesis starts outside any FROM list, and closing it brings the outer state
      // back. In "FROM A, (SELECT X, Y FROM B), C" the comma between X and Y names no table, while
      // the one before C does.
      InFrom.push_back(0);
      continue;
    }
    if (X.Text == ")") {
      // The bottom entry is kept even when a closing parenthesis has no partner, so InFrom.back()
      // stays valid.
      if (InFrom.size() > 1) InFrom.pop_back();
      continue;
    }
    bool Starts = X.K == Token::Word && (SameText(X.Text, "FROM") || SameText(X.Text, "JOIN"));
    // A clause word ends the FROM list at its own depth, so the comma in "ORDER BY X, Y" is not
    // taken for the start of another table.
    if (X.K == Token::Word)
      for (const char* E : kClauseEnds)
        if (SameText(X.Text, E)) InFrom.back() = 0;
    if (!Starts && !(X.Text == "," && InFrom.back())) continue;
    // JOIN names a table too, but it leaves the list state as it was; FROM alone turns it on.
    if (Starts && SameText(X.Text, "FROM")) InFrom.back() = 1;
    size_t N = Next(I + 1);
    std::string Name = NameAt(N);
    // A schema prefix: the name after the dot.
    size_t Dot = Next(N + 1);
    if (!Name.empty() && Dot < T.size() && T[Dot].Text == ".") Name = NameAt(Next(Dot + 1));
    if (Name.empty()) continue;
    if (SameText(Name, Base)) {
      ++Reads;
      continue;
    }
    // The depth limit ends the recursion when views name each other in a circle. A name equal to
    // Base has been counted above and is not looked up as a view.
    if (Depth < 8)
      for (const auto& E : Tables)
        if (E.Type == "VIEW" && SameText(E.Name, Name))
          Reads += TableReads(Ses, E.Sql, Base, Tables, Depth + 1);
  }
  return Reads;
}

// Sets up a result from a statement. The column origins decide whether a result row stands for
// exactly one row of one table; if it does, the result is keyed and can be reread and updated,
// otherwise its updatable flags are cleared and no row statement is built.
void SetupSql(Detail::Cursor& C, Detail::Session& Ses, const std::string& Sql,
              std::vector<Variant> Params) {
  auto& S = *C.S;
  Detail::SourceInfo& Src = S.Source;
  auto Q = Ses.Prepare(Sql);
  int N = Q->ColumnCount();
  if (N == 0) C.Fail(adErrIllegalOperation, "The statement returns no rows.");
  std::vector<Detail::ResultColumn> Meta;
  for (int I = 0; I < N; ++I) Meta.push_back(Q->Column(I));
  // The column details have been copied into Meta, so the statement is released before the session
  // is asked about tables and keys.
  Q.reset();
  std::string Base;
  bool OneTable = true;
  for (const auto& M : Meta) {
    // A single column without a base table is enough to clear OneTable and so rule out a keyed
    // result. Base keeps the first table found, whose column details are still used below for
    // results over several tables.
    if (M.BaseTable.empty()) {
      OneTable = false;
      continue;
    }
    if (Base.empty())
      Base = M.BaseTable;
    else if (!SameText(Base, M.BaseTable))
      OneTable = false;
  }
  std::vector<Detail::TableColumn> BaseCols;
  Detail::TableKey TK;
  bool Keyed = false;
  if (!Base.empty()) {
    BaseCols = Ses.TableColumns(Base);
    TK = Ses.KeyOf(Base);
    // The key column has to be in the select list, otherwise a result row could not be traced back
    // to its table row. "SELECT Name FROM T" therefore stays read-only when the key of T is Id.
    if (OneTable && TK.Keyed && !TK.KeyColumn.empty())
      for (int I = 0; I < N; ++I)
        if (SameText(Meta[I].BaseColumn, TK.KeyColumn)) {
          Keyed = true;
          Src.KeyColumn = I;
        }
  }
  // Column origins cannot show a self join. For "SELECT A.Id, B.Name FROM T A JOIN T B ON A.Boss =
  // B.Id" they name T alone, but TableReads counts two reads, and an update by key could hit the
  // wrong row.
  if (Keyed && TableReads(Ses, Sql, Base, Ses.ListTables()) != 1) Keyed = false;
  std::string Key = Keyed ? TK.KeyExpr : std::string();
  std::string RowList;
  int RowCol = 0;
  for (int I = 0; I < N; ++I) {
    const Detail::ResultColumn& M = Meta[I];
    ColumnInfo Ci;
    Ci.Name = M.Name;
    bool Long = false;
    Ci.Attributes = adFldIsNullable | adFldMayBeNull;
    if (!M.DeclType.empty()) {
      ColumnType CT = Ses.TypeOfDecl(M.DeclType);
      Ci.Type = CT.Type;
      Ci.DefinedSize = CT.DefinedSize;
      Ci.Precision = CT.Precision;
      Ci.NumericScale = CT.NumericScale;
      if (CT.Fixed) Ci.Attributes |= adFldFixed;
      if (CT.Long) Ci.Attributes |= adFldLong;
      // Only a keyed result treats a column as long, because fetching its value separately needs
      // the row's key.
      Long = CT.Long && Keyed;
    } else {
      // adEmpty marks the column for SettleUntypedColumns, which replaces it once the rows have
      // been read.
      Ci.Type = adEmpty;  // decided from the first value
    }
    std::string BaseColumn;
    if (!M.BaseTable.empty() && !M.BaseColumn.empty()) {
      Ci.BaseTable = M.BaseTable;
      Ci.BaseColumn = M.BaseColumn;
      for (auto& BC : BaseCols)
        if (SameText(BC.Info.Name, M.BaseColumn) && SameText(Base, M.BaseTable)) {
          // Where the column comes from Base, the attributes of the table column replace those
          // worked out from the declared type. BaseColumn is kept only when one table supplies the
          // whole result, since it is what makes a column part of the row statement.
          Ci.Attributes = BC.Info.Attributes;
          Ci.AutoIncrement = BC.Info.AutoIncrement;
          Ci.Key = BC.Info.Key;
          if (OneTable) BaseColumn = BC.Info.Name;
        }
    }
    // A column can be updated only if the result is keyed and the column maps to one of Base. Both
    // tests clear the flags that may just have been taken over from the table.
    if (!Keyed) Ci.Attributes &= ~(adFldUpdatable | adFldUnknownUpdatable);
    if (Keyed && BaseColumn.empty()) Ci.Attributes &= ~(adFldUpdatable | adFldUnknownUpdatable);
    S.Columns.push_back(Ci);
    S.Long.push_back(Long);
    S.BaseColumns.push_back(Keyed ? BaseColumn : std::string());
    // The caller's statement runs as it stands, so result and SQL columns have the same numbers.
    // It also returns long values themselves, not their lengths, which is why SqlGivesLength is 0
    // here.
    Src.SqlColumnOf.push_back(I);
    Src.SqlGivesLength.push_back(0);
    // RowSql lists just the columns that map to Base, numbered on their own by RowCol. The others
    // get -1, which marks them as not covered when a row is read again.
    if (Keyed && !BaseColumn.empty()) {
      std::string Qn = QuoteIdentifier(BaseColumn);
      RowList += (RowList.empty() ? "" : ", ") + (Long ? Ses.SizeExpr(Qn, Ci.Type) : Qn);
      Src.RowColumnOf.push_back(RowCol++);
      Src.LongSql.push_back(Long ? "SELECT " + Qn + " FROM " + QuoteIdentifier(Base) + " WHERE " +
                                       Key + " = ?1"
                                 : std::string());
    } else {
      Src.RowColumnOf.push_back(-1);
      Src.LongSql.push_back({});
    }
  }
  // KeySql is left empty for statements, so FinishOpen reads whole rows here even for a server
  // cursor.
  Src.Sql = Sql;
  Src.Params = std::move(Params);
  Src.Keyed = Keyed;
  if (Keyed) {
    S.BaseTable = Base;
    S.KeyExpr = Key;
    S.Key = TK;
    Src.RowSql = "SELECT " + (RowList.empty() ? std::string("1") : RowList) + " FROM " +
                 QuoteIdentifier(Base) + " WHERE " + Key + " = ?1";
  }
}

// Types of columns without a declared type follow their first value.
void SettleUntypedColumns(Detail::Cursor& C) {
  auto& S = *C.S;
  for (size_t I = 0; I < S.Columns.size(); ++I) {
    ColumnInfo& Ci = S.Columns[I];
    if (Ci.Type != adEmpty) continue;
    // This default remains when the column holds nothing but nulls or the result has no rows.
    Ci.Type = adVarWChar;
    Ci.DefinedSize = 255;
    for (auto& R : S.Rows) {
      const Variant& V = std::as_const(R->Values)[I];
      if (V.IsNullOrEmpty()) continue;
      switch (V.GetKind()) {
        case Variant::Kind::Integer:
          Ci.Type = adInteger;
          Ci.DefinedSize = 4;
          break;
        case Variant::Kind::BigInt:
          Ci.Type = adBigInt;
          Ci.DefinedSize = 8;
          break;
        case Variant::Kind::Double:
          Ci.Type = adDouble;
          Ci.DefinedSize = 8;
          break;
        case Variant::Kind::Bytes:
          Ci.Type = adLongVarBinary;
          Ci.DefinedSize = 1073741823;
          break;
        // For text the longest value of the whole column counts, not just the first. With a first
        // value of 3 bytes and a later one of 300 the column becomes adLongVarWChar; a longest
        // value of exactly 255 bytes keeps adVarWChar.
        default: {
          size_t Max = 0;
          for (auto& R2 : S.Rows)
            if (std::as_const(R2->Values)[I].IsText())
              Max = std::max(Max, std::as_const(R2->Values)[I].Bytes().size());
          if (Max > 255) {
            Ci.Type = adLongVarWChar;
            Ci.DefinedSize = 536870910;
          }
        }
      }
      // The first value that is not null decides the type, and later rows of another kind do not
      // change it.
      break;
    }
    Ci.Precision = Ci.Type == adInteger  ? 10
                   : Ci.Type == adBigInt ? 19
                   : Ci.Type == adDouble ? 15
                                         : 255;
    Ci.NumericScale = 255;
  }
}

// What is provided: client cursors are static; server cursors keyset or forward-only;
// pessimistic locking is optimistic; sources without keys are read-only. Then the
// rows are read (keys only for server cursors on tables).
void FinishOpen(Detail::Cursor& C, Detail::Session& Ses) {
  if (C.Location == adUseClient)
    C.Type = adOpenStatic;
  else if (C.Type != adOpenForwardOnly)
    C.Type = adOpenKeyset;
  // The order of these lock rules matters. Pessimistic is lowered first, then a missing base table
  // or missing write permission overrides whatever was asked for, and batch locking survives only
  // on a client cursor.
  if (C.Lock == adLockPessimistic) C.Lock = adLockOptimistic;
  if (C.S->BaseTable.empty() || Ses.ReadOnly || !Ses.MayWrite(C.S->BaseTable))
    C.Lock = adLockReadOnly;
  if (C.Lock == adLockBatchOptimistic && C.Location != adUseClient) C.Lock = adLockOptimistic;
  C.S->Rows.clear();
  // Loading keys only needs a KeySql, which SetupTable supplies for tables with a key. Without one
  // a server cursor reads its rows in full.
  C.LoadRows(C.S->Rows, C.IsServer() && C.S->Source.Keyed && !C.S->Source.KeySql.empty());
  SettleUntypedColumns(C);
  // The cursor is marked open here only after the rows are read and the column types settled, so
  // an exception from LoadRows comes before this step.
  C.State = adStateOpen;
  C.BuildFields();
  C.BuildProperties();
  C.RebuildView(false);
}

}  // namespace

Recordset::Recordset() : d(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;

std::shared_ptr<Connection> Recordset::ActiveConnection() const {
  return d->ConnRef;
}
// Conn is the plain pointer to the object ConnRef owns, so the two have to change together. Guard
// reports errors through Conn.
void Recordset::SetActiveConnection(std::shared_ptr<Connection> Value) {
  d->CheckClosed();
  d->ConnRef = std::move(Value);
  d->Conn = d->ConnRef.get();
}
CursorLocationEnum Recordset::CursorLocation() const {
  return d->Location;
}
void Recordset::SetCursorLocation(CursorLocationEnum Value) {
  d->CheckClosed();
  // Any value other than adUseClient is taken as a server cursor.
  d->Location = Value == adUseClient ? adUseClient : adUseServer;
}
CursorTypeEnum Recordset::CursorType() const {
  return d->Type;
}
// Stores the requested type. FinishOpen may replace it, for example by adOpenStatic on a client
// cursor, so the value read after opening can differ from the one set.
void Recordset::SetCursorType(CursorTypeEnum Value) {
  d->CheckClosed();
  d->Type = Value;
}
LockTypeEnum Recordset::LockType() const {
  return d->Lock;
}
void Recordset::SetLockType(LockTypeEnum Value) {
  d->CheckClosed();
  d->Lock = Value;
}
int Recordset::MaxRecords() const {
  return d->MaxRecords;
}
void Recordset::SetMaxRecords(int Value) {
  d->CheckClosed();
  // Negative values become 0, which SetupTable treats as no limit.
  d->MaxRecords = Value < 0 ? 0 : Value;
}
int Recordset::CacheSize() const {
  return d->CacheSize;
}
void Recordset::SetCacheSize(int Value) {
  if (Value < 1) d->Fail(adErrInvalidArgument, Detail::kBadArgument);
  d->CacheSize = Value;
}
MarshalOptionsEnum Recordset::MarshalOptions() const {
  return d->Marshal;
}
void Recordset::SetMarshalOptions(MarshalOptionsEnum Value) {
  d->Marshal = Value;
}
int Recordset::PageSize() const {
  return d->PageSize;
}
void Recordset::SetPageSize(int Value) {
  // A page size of at least 1 also keeps the divisions in PageCount and AbsolutePage from dividing
  // by zero.
  if (Value < 1) d->Fail(adErrInvalidArgument, Detail::kBadArgument);
  d->PageSize = Value;
}
int Recordset::PageCount() const {
  d->CheckOpen();
  int N = RecordCount();
  // Rounds up, so a partly filled last page counts: 21 rows at 10 per page give (21 + 9) / 10 = 3,
  // and no rows give 0.
  return (N + d->PageSize - 1) / d->PageSize;
}
int Recordset::AbsolutePage() const {
  d->CheckOpen();
  if (d->View.empty()) return adPosUnknown;
  if (d->Pos < 0) return adPosBOF;
  if (d->Pos >= static_cast<int>(d->View.size())) return adPosEOF;
  // Pos counts from 0 and pages from 1: position 25 with 10 rows per page is on page 3.
  return d->Pos / d->PageSize + 1;
}
void Recordset::SetAbsolutePage(int Value) {
  d->CheckOpen();
  Guard(*d, [&] {
    // The page is valid if its first row exists. Page 3 at 10 rows per page starts at position 20
    // and needs a view of at least 21 rows. A bad page is refused before the pending edit is
    // touched.
    if (Value < 1 || (Value - 1) * d->PageSize >= static_cast<int>(d->View.size()))
      d->Fail(adErrInvalidArgument, Detail::kBadArgument);
    d->ImplicitUpdate();
    d->Compact();
    d->SetPos((Value - 1) * d->PageSize);
  });
}
int Recordset::AbsolutePosition() const {
  d->CheckOpen();
  if (d->View.empty()) return adPosUnknown;
  if (d->Pos < 0) return adPosBOF;
  if (d->Pos >= static_cast<int>(d->View.size())) return adPosEOF;
  return d->Pos + 1;
}
void Recordset::SetAbsolutePosition(int Value) {
  d->CheckOpen();
  Guard(*d, [&] {
    d->ImplicitUpdate();
    d->Compact();
    // The range is tested after Compact, so removed rows no longer count towards the highest valid
    // position.
    if (Value < 1 || Value > static_cast<int>(d->View.size()))
      d->Fail(adErrInvalidArgument, Detail::kBadArgument);
    d->SetPos(Value - 1);
  });
}
int64_t Recordset::RowMemoryBytes() const {
  d->CheckOpen();
  // Capacities are used instead of sizes because reserved memory is occupied too. sizeof does not
  // evaluate its operand, so Rows[0] can be named here even when there are no rows.
  int64_t Bytes = static_cast<int64_t>(d->S->Rows.capacity() * sizeof(d->S->Rows[0]));
  for (const auto& R : d->S->Rows) {
    Bytes += static_cast<int64_t>(sizeof(*R) + R->Values.HeapBytes() +
                                  R->Sizes.capacity() * sizeof(int64_t) +
                                  R->Original.capacity() * sizeof(Variant));
  }
  return Bytes;
}

int Recordset::RecordCount() const {
  d->CheckOpen();
  // Deleted rows can stay in the view until the next Compact. If some are still there, they have
  // to be left out by counting.
  if (d->Compacted()) return static_cast<int>(d->View.size());
  int N = 0;
  for (int Sl : d->View)
    if (!d->SlotRow(Sl).Removed) ++N;
  return N;
}
ObjectStateEnum Recordset::State() const {
  return d->State;
}
std::string Recordset::Source() const {
  return d->SourceText;
}

// Opens by source text. Persisted files take a path of their own and need no database session.
// Otherwise the source is settled as a table, view, stored query or SQL text, the matching setup
// function runs, and FinishOpen reads the rows.
void Recordset::Open(const std::string& Source, std::shared_ptr<Connection> Conn,
                     CursorTypeEnum CursorType, LockTypeEnum LockType, int Options) {
  d->CheckClosed();
  if (Conn) SetActiveConnection(Conn);
  Guard(*d, [&] {
    // Only the bits that name a command kind are kept. Options of -1, or with none of those bits
    // set, mean the kind is unknown and the source decides.
    int Kind = Options == -1 ? adCmdUnknown
                             : (Options & (adCmdText | adCmdTable | adCmdStoredProc | adCmdUnknown |
                                           adCmdFile | adCmdTableDirect));
    if (Kind == 0) Kind = adCmdUnknown;
    if (CursorType != adOpenUnspecified) d->Type = CursorType;
    if (LockType != adLockUnspecified) d->Lock = LockType;
    bool Persist = Kind == adCmdFile || (d->ConnRef && FindProvider(d->ConnRef->Provider()) &&
                                         FindProvider(d->ConnRef->Provider())->Name == "MSPersist");
    if (Persist) {
      auto Handler = RegisteredRecordsetPersistence();
      if (!Handler)
        d->Fail(adErrFeatureNotAvailable, "Persisted recordset formats are not available.");
      std::string Path = ToNativePath(Source);
      if (!FileExists(Path)) d->Fail(E_FAIL_, "Could not find file '" + ExpandFileName(Path) + "'");
      TFileStream F(Path, fmOpenRead);
      RecordsetData Data = Handler->LoadToOpen(F);
      LockTypeEnum L = d->Lock;
      // Rows from a file have no table to write to, so they open either read-only or for batch
      // updates, whatever other lock was requested.
      d->OpenData(std::move(Data), L == adLockReadOnly ? adLockReadOnly : adLockBatchOptimistic);
      d->SourceText = Source;
      d->CommandKind = adCmdFile;
      return;
    }
    if (!d->ConnRef) d->Fail(adErrObjectClosed, Detail::kObjectClosed);
    Detail::Session& Ses = Detail::CheckSession(d->ConnRef->Session());
    // A new store is made for each open, so a cursor that is opened again cannot disturb clones
    // still holding the earlier rows.
    d->S = std::make_shared<Detail::Store>();
    d->S->Sess = d->ConnRef->Session();
    d->TableDirect = Kind == adCmdTableDirect;
    std::string Name = UnquoteName(Source);
    bool IsTable = false, IsQuery = false;
    Detail::StoredQuery SQ;
    // An explicit table kind must find a table or stored query, or it fails. With an unknown kind
    // a name that matches neither falls through and is run as SQL text.
    if (Kind == adCmdTable || Kind == adCmdTableDirect ||
        (Kind == adCmdUnknown && LooksLikeName(Source))) {
      if (Ses.TableExists(Name))
        IsTable = true;
      else if (Detail::FindStoredQuery(Ses, Name, &SQ))
        IsQuery = true;
      else if (Kind != adCmdUnknown)
        d->Fail(DB_E_NOTABLE, "The table '" + Name + "' does not exist.");
    } else if (Kind == adCmdStoredProc) {
      // For this kind the stored query is looked up before the table, the reverse of the order
      // used for table kinds. It matters when both have the same name.
      if (!Detail::FindStoredQuery(Ses, Name, &SQ)) {
        if (!Ses.TableExists(Name))
          d->Fail(DB_E_NOTABLE, "The query '" + Name + "' does not exist.");
        IsTable = true;
      } else {
        IsQuery = true;
      }
    }
    bool IsView = false;
    if (IsTable) Ses.FindTable(Name, &IsView);
    if (IsView) {
      // A view reads through its statement, so rows of one base table stay updatable.
      SetupSql(*d, Ses, "SELECT * FROM " + QuoteIdentifier(Name), {});
    } else if (IsTable) {
      SetupTable(*d, Ses, Name);
    } else if (IsQuery) {
      auto D = Ses.NewDialect(SQ.Sql);
      Detail::ParsedQuery P = Detail::ParseQuery(SQ.Sql, D.get());
      // This overload has no way to receive parameter values, so a stored query with parameters is
      // refused here. The overload that takes a Command supplies them.
      if (!P.Params.empty())
        d->Fail(E_FAIL_, "No value given for one or more required parameters.");
      SetupSql(*d, Ses, P.Sql, {});
    } else {
      auto D = Ses.NewDialect(Source);
      Detail::ParsedQuery P = Detail::ParseQuery(Source, D.get());
      if (!P.Params.empty())
        d->Fail(E_FAIL_, "No value given for one or more required parameters.");
      SetupSql(*d, Ses, P.Sql, {});
    }
    d->SourceText = Source;
    d->CommandKind = Kind;
    FinishOpen(*d, Ses);
  });
}

// Opens from a Command, whose connection, if it has one, replaces that of the recordset. Tables
// are passed to the overload for source text; stored queries and SQL are handled here because
// their parameters have to be given values first.
void Recordset::Open(Command& Source, CursorTypeEnum CursorType, LockTypeEnum LockType,
                     int Options) {
  d->CheckClosed();
  if (Source.ActiveConnection()) SetActiveConnection(Source.ActiveConnection());
  Guard(*d, [&] {
    if (!d->ConnRef) d->Fail(adErrObjectClosed, Detail::kObjectClosed);
    Detail::Session& Ses = Detail::CheckSession(d->ConnRef->Session());
    CommandTypeEnum Kind = Source.CommandType();
    // A command kind given in Options takes precedence over the command's own CommandType.
    if (Options != -1 && (Options & (adCmdText | adCmdTable | adCmdStoredProc | adCmdTableDirect)))
      Kind = static_cast<CommandTypeEnum>(
          Options & (adCmdText | adCmdTable | adCmdStoredProc | adCmdTableDirect));
    std::string Text = Source.CommandText();
    std::string Name = UnquoteName(Text);
    Detail::StoredQuery SQ;
    bool IsQuery = (Kind == adCmdStoredProc || Kind == adCmdUnknown || Kind == adCmdTable) &&
                   Detail::FindStoredQuery(Ses, Name, &SQ);
    if (!IsQuery && Kind != adCmdText && Ses.TableExists(Name)) {
      // The recordset is still closed at this point, as the other overload requires. It sets the
      // type, the lock and the store itself.
      Open(Name, d->ConnRef, CursorType, LockType,
           Kind == adCmdTableDirect ? adCmdTableDirect : adCmdTable);
      return;
    }
    if (!IsQuery && Kind == adCmdStoredProc)
      d->Fail(DB_E_NOTABLE, "The query '" + Name + "' does not exist.");
    const std::string& Sql = IsQuery ? SQ.Sql : Text;
    auto D = Ses.NewDialect(Sql);
    Detail::ParsedQuery P = Detail::ParseQuery(Sql, D.get());
    std::vector<Variant> Values;
    Parameters& Ps = Source.Parameters();
    for (size_t I = 0; I < P.Params.size(); ++I) {
      // With NamedParameters set, or with differing counts, the name is tried first; otherwise
      // position decides. Two statement parameters and two command parameters pair up in order
      // whatever their names, while with three command parameters the names are tried before the
      // position.
      Parameter* Found = Source.NamedParameters() || Ps.Count() != static_cast<int>(P.Params.size())
                             ? Ps.Find(P.Params[I].Name)
                             : nullptr;
      if (!Found && static_cast<int>(I) < Ps.Count() && !Source.NamedParameters())
        Found = &Ps.Item(static_cast<int>(I));
      if (!Found) Found = Ps.Find(P.Params[I].Name);
      // Only an Empty value counts as not given. Null is a proper value and is passed on to the
      // statement.
      if (!Found || Found->Value().IsEmpty())
        d->Fail(E_FAIL_, "No value given for one or more required parameters.");
      Values.push_back(Found->Value());
    }
    if (CursorType != adOpenUnspecified) d->Type = CursorType;
    if (LockType != adLockUnspecified) d->Lock = LockType;
    d->S = std::make_shared<Detail::Store>();
    d->S->Sess = d->ConnRef->Session();
    SetupSql(*d, Ses, P.Sql, Values);
    d->SourceText = Text;
    d->CommandKind = Kind;
    FinishOpen(*d, Ses);
  });
}

void Recordset::OpenData(RecordsetData Data, LockTypeEnum LockType) {
  d->CheckClosed();
  d->OpenData(std::move(Data), LockType);
}

// Gives up this cursor's share of the rows; a clone that holds the same store keeps its own.
// Filter, sort and index are cleared, while connection, cursor type, lock and location stay as
// they are for the next Open. A pending edit has to be updated or cancelled first.
void Recordset::Close() {
  d->CheckOpen();
  if (d->Edit != adEditNone)
    d->Fail(adErrIllegalOperation, "Operation is not allowed in this context: an edit is pending.");
  d->FieldList.DetachAll();
  d->FieldList = Ado::Fields();
  d->S.reset();
  d->View.clear();
  d->PosOfSlot.clear();
  d->Pos = -1;
  d->FilterValue = Variant();
  d->FilterCriteria.reset();
  d->SortText.clear();
  d->SortKeys.clear();
  d->IndexName.clear();
  d->IndexKeys.clear();
  d->State = adStateClosed;
}

void Recordset::Requery(int) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (d->Edit != adEditNone)
      d->Fail(adErrIllegalOperation,
              "Operation is not allowed in this context: an edit is pending.");
    d->Requery();
  });
}

namespace {
// A second cursor on the rows of From.
void ShareRows(Detail::Cursor& From, Detail::Cursor& C, LockTypeEnum LockType) {
  C.ConnRef = From.ConnRef;
  C.Conn = From.Conn;
  // The store is shared, not copied, so a change made through one cursor is seen by the other.
  // Filter, sort, index and position are not taken over; the new cursor builds its own view.
  C.S = From.S;
  C.Location = From.Location;
  C.Type = From.Type;
  // The lock can only be narrowed to read-only. Any other request keeps the lock of the source
  // cursor.
  C.Lock = LockType == adLockReadOnly ? adLockReadOnly : From.Lock;
  C.MaxRecords = From.MaxRecords;
  C.PageSize = From.PageSize;
  C.SourceText = From.SourceText;
  C.CommandKind = From.CommandKind;
  C.TableDirect = From.TableDirect;
  C.State = adStateOpen;
  C.BuildFields();
  C.BuildProperties();
  C.RebuildView(false);
}
}  // namespace

void Recordset::Open(Recordset& Source) {
  d->CheckClosed();
  Source.d->CheckOpen();
  ShareRows(*Source.d, *d, Source.d->Lock);
}

// Bookmarks can be exchanged between a recordset and its clone, because a bookmark is built from
// the slot in the store they share and not from the position in either view.
std::shared_ptr<Recordset> Recordset::Clone(LockTypeEnum LockType) {
  d->CheckOpen();
  if (d->ForwardOnly())
    d->Fail(adErrFeatureNotAvailable,
            "Object or provider is not capable of performing requested operation.");
  auto R = std::make_shared<Recordset>();
  ShareRows(*d, *R->d, LockType);
  return R;
}

bool Recordset::Supports(CursorOptionEnum Option) const {
  if (d->State != adStateOpen) return false;
  int Mask = adHoldRecords;
  bool Fwd = d->ForwardOnly();
  if (!Fwd) Mask |= adMovePrevious | adBookmark | adApproxPosition | adFind;
  if (d->Updatable()) {
    Mask |= adAddNew | adDelete | adUpdate;
    if (d->Lock == adLockBatchOptimistic) Mask |= adUpdateBatch;
  }
  if (!Fwd && d->S && d->S->Sess && d->S->Source.Keyed) Mask |= adResync;
  if (d->Location == adUseClient) Mask |= adNotify;
  // BaseTable is set for keyed sources only, so Index and Seek need a keyed table that was opened
  // with adCmdTableDirect.
  if (d->TableDirect && d->S && !d->S->BaseTable.empty()) Mask |= adIndex | adSeek;
  // All requested bits must be present: asking for adAddNew and adDelete together is true only if
  // both are supported.
  return (Mask & Option) == Option;
}

Ado::Fields& Recordset::Fields() {
  return d->FieldList;
}
Ado::Properties& Recordset::Properties() {
  return d->Props;
}

bool Recordset::IsBOF() const {
  d->CheckOpen();
  // On an empty view both this and IsEOF are true, whatever Pos holds.
  return d->View.empty() || d->Pos < 0;
}
bool Recordset::IsEOF() const {
  d->CheckOpen();
  return d->View.empty() || d->Pos >= static_cast<int>(d->View.size());
}

void Recordset::MoveFirst() {
  d->CheckOpen();
  Guard(*d, [&] {
    d->ImplicitUpdate();
    // A forward-only cursor may still call this while it stands on or before its first row, since
    // nothing has to be fetched backward then.
    if (d->ForwardOnly() && d->Pos > 0)
      d->Fail(adErrFeatureNotAvailable, "Rowset does not support fetching backward.");
    d->Compact();
    d->SetPos(0);
  });
}
void Recordset::MoveLast() {
  d->CheckOpen();
  Guard(*d, [&] {
    d->ImplicitUpdate();
    d->Compact();
    d->SetPos(d->View.empty() ? 0 : static_cast<int>(d->View.size()) - 1);
  });
}
void Recordset::MoveNext() {
  d->CheckOpen();
  Guard(*d, [&] {
    if (IsEOF()) d->Fail(adErrNoCurrentRecord, kNoCurrent);
    d->ImplicitUpdate();
    // This has to be noted before Compact, which takes removed rows out of the view. With A, B, C
    // and B removed at position 1, the view becomes A, C and position 1 already is the next row;
    // adding 1 would skip C.
    bool CurRemoved = d->HasCurrent() && d->SlotRow(d->View[static_cast<size_t>(d->Pos)]).Removed;
    d->Compact();
    d->SetPos(CurRemoved ? d->Pos : d->Pos + 1);
  });
}
void Recordset::MovePrevious() {
  d->CheckOpen();
  Guard(*d, [&] {
    if (d->ForwardOnly())
      d->Fail(adErrFeatureNotAvailable, "Rowset does not support fetching backward.");
    if (IsBOF()) d->Fail(adErrNoCurrentRecord, kNoCurrent);
    d->ImplicitUpdate();
    d->Compact();
    d->SetPos(d->Pos - 1);
  });
}
void Recordset::Move(int NumRecords, const Variant& Start) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (d->ForwardOnly() && NumRecords < 0)
      d->Fail(adErrFeatureNotAvailable, "Rowset does not support fetching backward.");
    d->ImplicitUpdate();
    // Start moves the cursor first, so NumRecords counts from the bookmarked row and not from the
    // former position.
    if (!Start.IsNullOrEmpty()) SetBookmark(Start);
    if (NumRecords == 0) {
      // Re-reads the current row.
      if (d->HasCurrent()) {
        Detail::Row& R = d->CurrentRow();
        // A row whose deletion is still pending in batch mode passes this test; one that is gone
        // for good raises the error.
        if (R.Removed && R.State != RowState::Deleted)
          d->Fail(DB_E_DELETEDROW,
                  "Row handle referred to a deleted row or a row marked for deletion.");
      }
      d->CurrentFresh = false;
      return;
    }
    if ((NumRecords > 0 && IsEOF()) || (NumRecords < 0 && IsBOF()))
      d->Fail(adErrNoCurrentRecord, kNoCurrent);
    d->Compact();
    d->SetPos(d->Pos + NumRecords);
  });
}

Variant Recordset::Bookmark() const {
  d->CheckOpen();
  if (d->ForwardOnly())
    d->Fail(adErrFeatureNotAvailable,
            "Object or provider is not capable of performing requested operation.");
  if (!d->HasCurrent()) d->Fail(adErrNoCurrentRecord, kNoCurrent);
  // The value is the slot plus 1, so slot 4 gives 5. Positions change when the view is sorted or
  // filtered, but the slot still names the same row.
  return Variant(static_cast<double>(d->View[static_cast<size_t>(d->Pos)] + 1));
}

void Recordset::SetBookmark(const Variant& Value) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (d->ForwardOnly())
      d->Fail(adErrFeatureNotAvailable,
              "Object or provider is not capable of performing requested operation.");
    double B;
    try {
      B = Value.AsDouble();
    } catch (const EConvertError&) {
      d->Fail(DB_E_BADBOOKMARK, "The bookmark is not valid.");
    }
    int64_t Slot = static_cast<int64_t>(B) - 1;
    // Converting back catches fractions: 5.5 gives slot 4, and 4 + 1 is not 5.5. A bookmark of 0
    // gives slot -1 and is refused as well.
    if (B != static_cast<double>(Slot + 1) || Slot < 0 ||
        Slot >= static_cast<int64_t>(d->S->Rows.size()))
      d->Fail(DB_E_BADBOOKMARK, "The bookmark is not valid.");
    d->ImplicitUpdate();
    Detail::Row& R = d->SlotRow(static_cast<int>(Slot));
    if (R.Removed)
      d->Fail(DB_E_DELETEDROW,
              "Row handle referred to a deleted row or a row marked for deletion.");
    d->Compact();
    // PosOfSlot is read only after Compact, as positions may shift there. The row exists at this
    // point, so a missing position means that the current view leaves it out.
    if (static_cast<size_t>(Slot) >= d->PosOfSlot.size() ||
        d->PosOfSlot[static_cast<size_t>(Slot)] < 0)
      d->Fail(DB_E_BADBOOKMARK, "The bookmark is not valid: its row is not in the current filter.");
    d->SetPos(d->PosOfSlot[static_cast<size_t>(Slot)]);
    // A server cursor reads the row again on arrival. CurrentFresh records that and is set after
    // SetPos, so it applies to the new position.
    if (d->IsServer() && d->S->Sess) {
      d->ReloadRow(R);
      d->CurrentFresh = true;
    }
  });
}

int Recordset::CompareBookmarks(const Variant& Bookmark1, const Variant& Bookmark2) const {
  d->CheckOpen();
  auto PosOf = [&](const Variant& B) {
    int64_t Slot = static_cast<int64_t>(B.AsDouble()) - 1;
    if (Slot < 0 || Slot >= static_cast<int64_t>(d->PosOfSlot.size()))
      d->Fail(DB_E_BADBOOKMARK, "The bookmark is not valid.");
    int P = d->PosOfSlot[static_cast<size_t>(Slot)];
    // A row outside the view has no position, so its slot number is used for the comparison
    // instead. Rows in the view compare by their current order.
    return P < 0 ? static_cast<int>(Slot) : P;
  };
  int A = PosOf(Bookmark1), B = PosOf(Bookmark2);
  return A < B ? adCompareLessThan : A > B ? adCompareGreaterThan : adCompareEqual;
}

EditModeEnum Recordset::EditMode() const {
  d->CheckOpen();
  // A row marked for deletion in batch mode has no open edit, so its state is what makes this
  // report adEditDelete.
  if (d->Edit == adEditNone && d->HasCurrent() &&
      d->SlotRow(d->View[static_cast<size_t>(d->Pos)]).State == RowState::Deleted)
    return adEditDelete;
  return d->Edit;
}

// Creates no row yet; it only prepares the edit buffer with Null in each column and nothing marked
// as changed. A former edit is finished first, and the position is remembered after that so
// CancelUpdate can return to it.
void Recordset::AddNew() {
  d->CheckOpen();
  Guard(*d, [&] {
    if (!d->Updatable())
      d->Fail(adErrFeatureNotAvailable,
              "Current Recordset does not support updating. This may be a limitation of the "
              "provider, or of the selected locktype.");
    d->ImplicitUpdate();
    d->PosBeforeAdd = d->Pos;
    d->Edit = adEditAdd;
    d->EditValues.assign(d->S->Columns.size(), Variant::Null());
    d->Changed.assign(d->S->Columns.size(), 0);
    d->EditStreams.clear();
  });
}

void Recordset::Update() {
  d->CheckOpen();
  Guard(*d, [&] { d->Update(); });
}

// Writes the changes kept in the store to the database, row by row. The pending edit is finished
// first so that it is included. With another lock, or without a session, nothing more happens.
void Recordset::UpdateBatch(AffectEnum AffectRecords) {
  d->CheckOpen();
  Guard(*d, [&] {
    d->Update();
    if (d->Lock != adLockBatchOptimistic || !d->S->Sess) return;
    std::vector<Detail::Row*> Rows;
    if (AffectRecords == adAffectCurrent) {
      if (d->HasCurrent()) Rows.push_back(&d->CurrentRow());
    } else {
      // Any value other than adAffectCurrent covers the whole store, including rows that the
      // current filter hides.
      for (auto& R : d->S->Rows) Rows.push_back(R.get());
    }
    bool AnyConflict = false;
    for (Detail::Row* R : Rows) {
      R->Affected = false;
      R->Conflict = false;
      if (R->State == RowState::Unchanged) continue;
      try {
        std::vector<char> All(d->S->Columns.size(), 1);
        if (R->State == RowState::Inserted) {
          d->WriteRow(*R, true, R->Values.All(d->S->Columns.size()), All);
          d->ReloadRow(*R);
        } else if (R->State == RowState::Modified) {
          // Only columns that differ from the original are written. The kind is compared too, so a
          // value that still compares equal but has changed its kind is sent as well, and so is a
          // column for which no original was kept.
          std::vector<char> Which(d->S->Columns.size(), 0);
          for (size_t I = 0; I < Which.size(); ++I)
            Which[I] = R->Original.size() <= I ||
                       !(R->Original[I] == std::as_const(R->Values)[I]) ||
                       R->Original[I].GetKind() != std::as_const(R->Values)[I].GetKind();
          d->WriteRow(*R, false, R->Values.All(d->S->Columns.size()), Which);
          d->ReloadRow(*R);
        } else if (R->State == RowState::Deleted) {
          Detail::Session& Ses = Detail::CheckSession(d->S->Sess);
          auto Q = Ses.Prepare("DELETE FROM " + QuoteIdentifier(d->S->BaseTable) + " WHERE " +
                               d->S->KeyExpr + " = ?1");
          Q->BindInt(1, R->Key);
          Q->Step();
        }
        // Reached only when the write succeeded. Dropping Original makes the present values the
        // new base for later edits and for CancelBatch.
        R->State = RowState::Unchanged;
        R->Original.clear();
        R->Affected = true;
      } catch (const EOleException&) {
        // One failure does not stop the others. The failed row keeps its state and original
        // values, so it can be written again or cancelled; the error is raised only after the
        // chosen rows have been tried.
        R->Conflict = true;
        AnyConflict = true;
      }
    }
    if (AnyConflict)
      d->Fail(DB_E_CONCURRENCYVIOLATION,
              "Some rows could not be written; the conflicting records group shows them.");
  });
}

void Recordset::CancelUpdate() {
  d->CheckOpen();
  // The new row was never stored, so it is enough to return to the earlier position and drop the
  // edit buffer.
  if (d->Edit == adEditAdd) d->Pos = d->PosBeforeAdd;
  d->ClearEdit();
}

// Undoes the pending changes of the whole store; the argument is not used. Changed and deleted
// rows get their original values back, and inserted ones are marked as removed because they never
// reached the database.
void Recordset::CancelBatch(AffectEnum) {
  d->CheckOpen();
  CancelUpdate();
  for (auto& R : d->S->Rows) {
    if (R->State == RowState::Modified || R->State == RowState::Deleted) {
      R->Values = R->Original;
      R->Original.clear();
      R->Removed = false;
    } else if (R->State == RowState::Inserted) {
      d->S->MarkRemoved(*R);
    }
    R->State = RowState::Unchanged;
  }
  d->RebuildView(true);
}

void Recordset::Delete(AffectEnum AffectRecords) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (!d->Updatable())
      d->Fail(adErrFeatureNotAvailable,
              "Current Recordset does not support updating. This may be a limitation of the "
              "provider, or of the selected locktype.");
    // Deleting while a new row is being entered just discards that entry; no stored row is
    // touched.
    if (d->Edit == adEditAdd) {
      CancelUpdate();
      return;
    }
    d->Edit = adEditNone;
    if (AffectRecords == adAffectCurrent) {
      d->DeleteRow(d->CurrentRow());
      return;
    }
    // Works on a copy of the view, so changes to it during DeleteRow cannot upset the loop. Only
    // rows in the view are deleted; those hidden by a filter stay.
    std::vector<int> Slots = d->View;
    for (int Sl : Slots)
      if (!d->SlotRow(Sl).Removed) d->DeleteRow(d->SlotRow(Sl));
  });
}

void Recordset::Resync(AffectEnum AffectRecords, ResyncEnum) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (!d->S->Sess) return;
    if (!d->S->Source.Keyed)
      d->Fail(adErrFeatureNotAvailable,
              "Object or provider is not capable of performing requested operation.");
    if (AffectRecords == adAffectCurrent) {
      Detail::Row& R = d->CurrentRow();
      // A row waiting to be deleted is not read again, so its pending deletion stays as it is.
      if (R.State == RowState::Deleted) return;
      d->ReloadRow(R);
      d->CurrentFresh = true;
      return;
    }
    d->ResyncAll();
  });
}

Variant Recordset::Filter() const {
  return d->FilterValue.IsEmpty() ? Variant(0) : d->FilterValue;
}

// Accepts nothing, a record group number or criteria text. Null, empty or blank text and
// adFilterNone remove the filter. FilterValue and FilterCriteria are set as a pair: a group has no
// criteria, and a text has both.
void Recordset::SetFilter(const Variant& Value) {
  d->CheckOpen();
  Guard(*d, [&] {
    d->ImplicitUpdate();
    if (Value.IsNullOrEmpty() || (Value.IsText() && Trim(Value.Bytes()).empty()) ||
        (Value.IsNumeric() && Value.AsInteger() == adFilterNone)) {
      d->FilterValue = Variant();
      d->FilterCriteria.reset();
    } else if (Value.IsNumeric()) {
      int G = Value.AsInteger();
      if (G != adFilterPendingRecords && G != adFilterAffectedRecords &&
          G != adFilterFetchedRecords && G != adFilterConflictingRecords)
        d->Fail(adErrInvalidArgument, "Filter: " + IntToStr(G) + " is not a record group.");
      d->FilterValue = Variant(G);
      d->FilterCriteria.reset();
    } else if (Value.IsArray()) {
      d->Fail(adErrInvalidArgument, "Filter: bookmark arrays are not supported.");
    } else {
      // The text is parsed and its column names are bound before either member changes, so faulty
      // criteria leave the former filter in force.
      auto C = std::make_unique<Criteria>(Criteria::Parse(Value.AsString()));
      C->Bind([&](const std::string& N) { return d->ColumnIndex(N); });
      d->FilterCriteria = std::move(C);
      d->FilterValue = Variant(Value.AsString());
    }
    d->RebuildView(false);
  });
}

std::string Recordset::Sort() const {
  return d->SortText;
}

void Recordset::SetSort(const std::string& Value) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (d->Location != adUseClient && !Trim(Value).empty())
      d->Fail(adErrFeatureNotAvailable, "The Sort property needs a client cursor.");
    d->ImplicitUpdate();
    // The text is parsed before it is stored; if ParseSort throws, both the former keys and the
    // former text remain.
    d->SortKeys = d->ParseSort(Value);
    d->SortText = Value;
    d->RebuildView(true);
  });
}

std::string Recordset::Index() const {
  return d->IndexName;
}

void Recordset::SetIndex(const std::string& Value) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (Trim(Value).empty()) {
      d->IndexName.clear();
      d->IndexKeys.clear();
      d->RebuildView(true);
      return;
    }
    if (!Supports(adIndex))
      d->Fail(adErrFeatureNotAvailable,
              "Current provider does not support the necessary interface for Index functionality.");
    Detail::Session& Ses = Detail::CheckSession(d->S->Sess);
    std::string Name = UnquoteName(Value);
    std::vector<Detail::Cursor::SortKey> Keys;
    bool Found = false;
    for (const Detail::IndexEntry& E : Ses.TableIndexes(d->S->BaseTable)) {
      // The first matching index wins. PrimaryKey finds the primary index even when the table
      // gives it another name.
      if (Found || !(SameText(E.Name, Name) || (SameText(Name, "PrimaryKey") && E.Primary)))
        continue;
      for (auto& [Col, Desc] : E.Columns) {
        int C = d->ColumnIndex(Col);
        if (C >= 0) Keys.push_back({C, Desc});
      }
      Found = true;
    }
    if (!Found)
      d->Fail(adErrItemNotFound,
              "The index '" + Name + "' does not exist on table '" + d->S->BaseTable + "'.");
    d->ImplicitUpdate();
    d->IndexName = Name;
    d->IndexKeys = Keys;
    // Index and sort order exclude each other, so choosing an index drops the sort. Seek relies on
    // the view being in index order.
    d->SortKeys.clear();
    d->SortText.clear();
    d->RebuildView(false);
  });
}

// Finds a position by binary search in the view, which SetIndex has put in index order. A single
// value stands for a list of one key, and fewer values than index columns compare only the leading
// columns.
void Recordset::Seek(const Variant& KeyValues, SeekEnum SeekOption) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (d->IndexKeys.empty())
      d->Fail(adErrFeatureNotAvailable, "Seek needs the Index property set.");
    std::vector<Variant> Keys = KeyValues.GetKind() == Variant::Kind::Array
                                    ? KeyValues.Items()
                                    : std::vector<Variant>{KeyValues};
    if (Keys.size() > d->IndexKeys.size())
      d->Fail(adErrInvalidArgument, "Seek: more key values than index columns.");
    d->ImplicitUpdate();
    d->Compact();
    auto Cmp = [&](int Slot) {
      Detail::Row& R = d->SlotRow(Slot);
      for (size_t K = 0; K < Keys.size(); ++K) {
        const auto& IK = d->IndexKeys[K];
        int C = Detail::CompareValues(d->ValueOf(R, IK.Column), Keys[K], false);
        // Reversing the result for a descending column makes the view ascending from the point of
        // view of Cmp, as the binary search requires.
        if (C) return IK.Desc ? -C : C;
      }
      return 0;
    };
    int N = static_cast<int>(d->View.size());
    // First position whose key is not below the sought key, and first above it.
    int Lo = 0, Hi = N;
    while (Lo < Hi) {
      int M = (Lo + Hi) / 2;
      if (Cmp(d->View[static_cast<size_t>(M)]) < 0)
        Lo = M + 1;
      else
        Hi = M;
    }
    // For keys 10, 20, 20, 30 and a sought 20, FirstNotLess is 1 and FirstGreater is 3. FirstEQ
    // then gives 1, LastEQ 2, AfterEQ 1, After 3, BeforeEQ 2 and Before 0. For 25 both are 3,
    // which means there is no equal key.
    int FirstNotLess = Lo;
    Lo = 0, Hi = N;
    while (Lo < Hi) {
      int M = (Lo + Hi) / 2;
      if (Cmp(d->View[static_cast<size_t>(M)]) <= 0)
        Lo = M + 1;
      else
        Hi = M;
    }
    int FirstGreater = Lo;
    // N lies one past the last row, so a seek without a result leaves the recordset at EOF. This
    // holds for the backward options too.
    int P = N;
    switch (SeekOption) {
      case adSeekFirstEQ:
        P = FirstNotLess < FirstGreater ? FirstNotLess : N;
        break;
      case adSeekLastEQ:
        P = FirstNotLess < FirstGreater ? FirstGreater - 1 : N;
        break;
      case adSeekAfterEQ:
        P = FirstNotLess;
        break;
      case adSeekAfter:
        P = FirstGreater;
        break;
      case adSeekBeforeEQ:
        P = FirstGreater - 1 >= 0 ? FirstGreater - 1 : N;
        break;
      case adSeekBefore:
        P = FirstNotLess - 1 >= 0 ? FirstNotLess - 1 : N;
        break;
    }
    d->SetPos(P);
  });
}

void Recordset::Find(const std::string& CriteriaText, int SkipRecords,
                     SearchDirectionEnum SearchDirection, const Variant& Start) {
  d->CheckOpen();
  Guard(*d, [&] {
    if (d->ForwardOnly() && SearchDirection == adSearchBackward)
      d->Fail(adErrFeatureNotAvailable, "Rowset does not support fetching backward.");
    // Parsing and binding come before ImplicitUpdate, so faulty criteria raise their error while
    // the pending edit and the position are still untouched.
    Criteria C = Criteria::Parse(CriteriaText);
    C.Bind([&](const std::string& N) { return d->ColumnIndex(N); });
    d->ImplicitUpdate();
    if (!Start.IsNullOrEmpty()) SetBookmark(Start);
    d->Compact();
    int N = static_cast<int>(d->View.size());
    int P = d->Pos;
    // A search may begin outside the rows: forward from BOF it starts at the first row, backward
    // from EOF at the last.
    if (P < 0 && SearchDirection == adSearchForward) P = 0;
    if (P >= N && SearchDirection == adSearchBackward) P = N - 1;
    // Without a skip the current row itself is tested first. To find the next match from position
    // 4 going forward, a skip of 1 starts the search at 5.
    P += SearchDirection == adSearchForward ? SkipRecords : -SkipRecords;
    int Step = SearchDirection == adSearchForward ? 1 : -1;
    for (; P >= 0 && P < N; P += Step) {
      Detail::Row& R = d->SlotRow(d->View[static_cast<size_t>(P)]);
      // Rows of a server cursor may hold only their key so far, so each one is loaded before it is
      // tested. Long columns are fetched through LongValue.
      d->EnsureLoaded(R);
      if (C.Matches([&](int Col) {
            return d->S->Long[Col] ? d->LongValue(R, Col) : std::as_const(R.Values)[Col];
          }))
        break;
    }
    // Without a match a forward search ends at N, which is EOF, and a backward one at -1, which is
    // BOF.
    d->SetPos(P < 0 ? -1 : P >= N ? N : P);
  });
}

// Replaces the handler registered before. Passing null switches saving and loading off, and both
// then report that the feature is not available.
void RegisterRecordsetPersistence(std::shared_ptr<RecordsetPersistence> Handler) {
  PersistenceSlot() = std::move(Handler);
}
std::shared_ptr<RecordsetPersistence> RegisteredRecordsetPersistence() {
  return PersistenceSlot();
}

void Recordset::Save(const std::string& Destination, PersistFormatEnum PersistFormat) {
  d->CheckOpen();
  Guard(*d, [&] {
    auto Handler = RegisteredRecordsetPersistence();
    if (!Handler)
      d->Fail(adErrFeatureNotAvailable, "Persisted recordset formats are not available.");
    RecordsetData Data = d->Snapshot();
    std::string Path = ToNativePath(Destination);
    // An existing file is never replaced; the caller has to delete it first.
    if (FileExists(Path)) d->Fail(E_FAIL_, "The file '" + Path + "' already exists.");
    TStringStream Out;
    // The output is built in memory first, so a handler that fails leaves no partly written file
    // behind.
    Handler->Save(Data, PersistFormat, Out);
    try {
      TFileStream F(Path, fmCreate);
      F.WriteString(Out.DataString());
    } catch (const Exception& E) {
      // File errors of the runtime library are turned into the error type that Guard records on
      // the connection.
      d->Fail(E_FAIL_, E.Message());
    }
  });
}

void Recordset::Save(Stream& Destination, PersistFormatEnum PersistFormat) {
  d->CheckOpen();
  Guard(*d, [&] {
    auto Handler = RegisteredRecordsetPersistence();
    if (!Handler)
      d->Fail(adErrFeatureNotAvailable, "Persisted recordset formats are not available.");
    // A stream that is not open is opened here and is left open afterwards, so the caller can go
    // on to read it.
    if (Destination.State() != adStateOpen) Destination.Open();
    TStringStream Out;
    Handler->Save(d->Snapshot(), PersistFormat, Out);
    Destination.Write(Out.DataString());
  });
}

RecordsetData Recordset::Snapshot() {
  d->CheckOpen();
  return Guard(*d, [&] { return d->Snapshot(); });
}

}  // namespace Ado
