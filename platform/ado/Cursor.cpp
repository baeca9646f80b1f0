// The client cursor: loading rows through the provider's statements, long values
// by key, the visible order, moves, editing and writing rows back.
#include "platform/ado/detail/Cursor.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/ado/Connection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado::Detail {

namespace {
const char* kNoCurrent =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";
const char* kNotUpdatable =
    "Current Recordset does not support updating. This may be a limitation of the provider, or "
    "of the selected locktype.";
}  // namespace

// Three-way comparison behind sorting, returning -1, 0 or 1. Null and Empty count as equal to each
// other and below anything else. Numbers and dates compare as doubles, mixed pairs try a
// conversion first, and the rest compares as text without regard to case. With Ties set, texts
// that differ just in case are told apart by a second, exact comparison: "abc" and "ABC" give 0
// without Ties and a nonzero result with it.
int CompareValues(const Variant& A, const Variant& B, bool Ties) {
  bool AN = A.IsNullOrEmpty(), BN = B.IsNullOrEmpty();
  if (AN || BN) return AN == BN ? 0 : AN ? -1 : 1;
  auto Kind = [](const Variant& V) {
    // The ranks matter below: 0 for numbers and 1 for dates share the double comparison, while 2
    // covers text, bytes and whatever else remains.
    if (V.IsNumeric()) return 0;
    if (V.GetKind() == Variant::Kind::Date) return 1;
    return 2;
  };
  int KA = Kind(A), KB = Kind(B);
  if (KA <= 1 && KB <= 1) {
    double X = A.AsDouble(), Y = B.AsDouble();
    return X < Y ? -1 : X > Y ? 1 : 0;
  }
  // Number 12 against the text "12.0" compares as 12 with 12 and gives 0. When the text does not
  // convert, the EConvertError is swallowed; a pair with a date then gets a second try with both
  // sides read as dates, and if that fails too the values fall through to the text comparison.
  if ((KA <= 1) != (KB <= 1)) {
    // A number or date against text: compare as numbers when the text is one.
    try {
      double X = KA <= 1 ? A.AsDouble() : (KA == 1 ? A.AsDateTime() : A.AsDouble());
      double Y = KB <= 1 ? B.AsDouble() : B.AsDouble();
      return X < Y ? -1 : X > Y ? 1 : 0;
    } catch (const EConvertError&) {
    }
    try {
      if (KA == 1 || KB == 1) {
        double X = A.AsDateTime(), Y = B.AsDateTime();
        return X < Y ? -1 : X > Y ? 1 : 0;
      }
    } catch (const EConvertError&) {
    }
  }
  // Text is compared in place; other values through their text form.
  std::string TA = A.IsText() || A.IsBytes() ? std::string() : A.AsString();
  std::string TB = B.IsText() || B.IsBytes() ? std::string() : B.AsString();
  // SA and SB refer either into the variants or to the local strings TA and TB, so they must not
  // outlive this call.
  const std::string& SA = A.IsText() || A.IsBytes() ? A.Bytes() : TA;
  const std::string& SB = B.IsText() || B.IsBytes() ? B.Bytes() : TB;
  int C = CompareText(SA, SB);
  if (C || !Ties) return C < 0 ? -1 : C > 0 ? 1 : 0;
  C = CompareStr(SA, SB);
  return C < 0 ? -1 : C > 0 ? 1 : 0;
}

// The counter belongs to the process, not to one store, so stamps handed to different stores
// differ as well. The first stamp is 1, which leaves 0 free, and the atomic increment keeps two
// threads from drawing the same number.
uint64_t Store::NextRemovalStamp() {
  static std::atomic<uint64_t> Last{0};
  return ++Last;
}

// Fields hold a plain pointer to this cursor and are shared, so a caller may still own one after
// the cursor is gone. Detaching them here keeps such a field from reaching into a destroyed
// cursor.
Cursor::~Cursor() {
  FieldList.DetachAll();
}

void Cursor::Fail(int32_t Number, const std::string& Text) const {
  Raise(Number, Text, Conn);
}

void Cursor::CheckOpen() const {
  if (State != adStateOpen) Fail(adErrObjectClosed, Detail::kObjectClosed);
}

void Cursor::CheckClosed() const {
  if (State != adStateClosed) Fail(adErrObjectOpen, Detail::kObjectOpen);
}

// Rows from a file are edited in memory and need no table behind them; rows from a statement need
// a base table to be written to.
bool Cursor::Updatable() const {
  return Lock != adLockReadOnly && (S->FromFile || !S->BaseTable.empty());
}

// Pos indexes View, View holds slots, and a slot indexes S->Rows. Pos may also be -1 or
// View.size(), the places before the first and after the last row, so the check must come before
// the cast to size_t.
Row& Cursor::CurrentRow() {
  if (!HasCurrent()) Fail(adErrNoCurrentRecord, kNoCurrent);
  Row& R = SlotRow(View[static_cast<size_t>(Pos)]);
  return R;
}

// Loading ----------------------------------------------------------------------------

void Cursor::LoadRows(std::vector<std::unique_ptr<Row>>& Out, bool KeysOnly) {
  // Appends the rows of the source statement to Out. With KeysOnly, and a keyed source that has a
  // key statement, just the keys are read and the rows are marked as not loaded, to be filled
  // later by ReloadRow or MergeFresh.
  Session& Ses = CheckSession(S->Sess);
  const SourceInfo& Src = S->Source;
  std::string Sql = Src.Sql;
  if (KeysOnly && Src.Keyed && !S->BaseTable.empty() && !Src.KeySql.empty()) Sql = Src.KeySql;
  auto Q = Ses.Prepare(Sql);
  // The same parameters are bound whichever statement was chosen, so KeySql has to take the
  // parameters of Sql in the same order. Parameter numbers start at 1.
  for (size_t I = 0; I < Src.Params.size(); ++I)
    Q->Bind(static_cast<int>(I + 1), Src.Params[I], nullptr);
  size_t N = S->Columns.size();
  // Zero or a negative MaxRecords means no limit. The loop tests the limit before stepping, so no
  // row beyond it is fetched, and rows already in Out count towards it.
  int Limit = MaxRecords > 0 ? MaxRecords : -1;
  // Decided by the statement really used rather than by KeysOnly, because the request for keys is
  // passed over when the source cannot serve it, and then the values must be read.
  bool KeyQuery = Sql == Src.KeySql && !Src.KeySql.empty();
  while ((Limit < 0 || static_cast<int>(Out.size()) < Limit) && Q->Step()) {
    auto R = std::make_unique<Row>();
    R->Values.resize(N);
    R->Sizes.assign(N, -1);
    if (Src.Keyed) R->Key = Q->Int(Src.KeyColumn);
    if (KeyQuery) {
      R->Loaded = false;
    } else {
      for (size_t C = 0; C < N; ++C) {
        int Col = Src.SqlColumnOf[C];
        if (Col < 0) continue;
        // A long column records its length and leaves its value Empty, which tells LongValue to
        // fetch it on demand. Size -1 stands for Null and 0 for a value that is present but has no
        // bytes.
        if (S->Long[C]) {
          if (Q->IsNull(Col))
            R->Sizes[C] = -1;
          else if (Src.SqlGivesLength[C])
            R->Sizes[C] = Q->Int(Col);
          else
            R->Sizes[C] = static_cast<int64_t>(Q->Bytes(Col).size());
        } else {
          R->Values[C] = Q->Value(Col, S->Columns[C].Type == adEmpty ? nullptr : &S->Columns[C]);
        }
      }
    }
    Out.push_back(std::move(R));
  }
}

void Cursor::ReloadRow(Row& R) {
  // A row that is still a pending insert has no key in the database to be found by, so its values
  // in memory are left as they are.
  if (!S->Sess || S->Source.RowSql.empty() || R.State == RowState::Inserted) return;
  Session& Ses = CheckSession(S->Sess);
  auto Q = Ses.Prepare(S->Source.RowSql);
  Q->BindInt(1, R.Key);
  // The row is marked as removed before the error is raised, so that later passes over the view
  // drop it even though this call does not return normally.
  if (!Q->Step()) {
    S->MarkRemoved(R);
    Fail(DB_E_DELETEDROW, kDeletedRow);
  }
  for (size_t C = 0; C < S->Columns.size(); ++C) {
    int Col = S->Source.RowColumnOf[C];
    // Columns that the row statement does not deliver keep the value they had.
    if (Col < 0) continue;
    if (S->Long[C]) {
      R.Sizes[C] = Q->IsNull(Col) ? -1 : Q->Int(Col);
      // Going back to Empty drops a copy held in memory, so the next LongValue reads the stored
      // value again.
      R.Values[C] = Variant();
    } else {
      R.Values[C] = Q->Value(Col, &S->Columns[C]);
    }
  }
  R.Loaded = true;
}

void Cursor::EnsureLoaded(Row& R) {
  // A removed row raises an error unless its removal is a pending delete: such a row still has
  // values, and Snapshot needs them.
  if (R.Removed && R.State != RowState::Deleted) Fail(DB_E_DELETEDROW, kDeletedRow);
  if (!R.Loaded) ReloadRow(R);
}

Variant Cursor::LongValue(const Row& R, int Column) {
  // Empty, not Null, is the mark for a long value that is not in memory. A Null assigned in a
  // pending edit is therefore returned from here as Null, without looking at the size or the
  // database.
  if (!std::as_const(R.Values)[Column].IsEmpty())
    return R.Values[Column];  // in memory (new or file rows)
  if (R.Sizes[Column] < 0) return Variant::Null();
  if (S->Source.LongSql[Column].empty()) return Variant::Null();
  Session& Ses = CheckSession(S->Sess);
  return Ses.ReadLongValue(S->BaseTable, S->BaseColumns[Column], S->Key, R.Key,
                           S->Columns[Column].Type);
}

// Loading comes first because LongValue relies on Sizes, which still says -1, that is Null, in a
// row of which just the key was read.
Variant Cursor::ValueOf(Row& R, int Column) {
  EnsureLoaded(R);
  if (S->Long[Column]) return LongValue(R, Column);
  return std::as_const(R.Values)[Column];
}

// One Null that lives as long as the process, so that a reference can be handed out where no
// stored item exists.
const Variant& RowValues::NullValue() {
  static const Variant Null = Variant::Null();
  return Null;
}

size_t RowValues::HeapBytes() const {
  // The item array counts by its capacity, including reserved places not in use; text and bytes
  // add their length on top.
  size_t Bytes = FItems.capacity() * sizeof(Variant);
  for (const Variant& V : FItems)
    if (V.IsText() || V.IsBytes()) Bytes += V.Bytes().size();
  return Bytes;
}

// Order and position -------------------------------------------------------------------

int Cursor::ColumnIndex(const std::string& Name) const {
  // Quotes or brackets are stripped and case is ignored. Where columns share a name, the leftmost
  // one is found; an unknown name gives -1 and leaves the error to the caller.
  std::string N = UnquoteName(Name);
  for (size_t I = 0; I < S->Columns.size(); ++I)
    if (SameText(S->Columns[I].Name, N)) return static_cast<int>(I);
  return -1;
}

std::vector<Cursor::SortKey> Cursor::ParseSort(const std::string& Text) const {
  std::vector<SortKey> Keys;
  std::string Rest = Text;
  size_t Start = 0;
  // Walks the list part by part. In "Name DESC, [a,b]" the first part ends at the comma at 9 and
  // the next starts at 10; the comma within the brackets does not split, so the second part is the
  // column "a,b". An empty text gives no keys. A trailing comma is accepted, while an empty part
  // before a comma is refused.
  while (Start <= Rest.size()) {
    // Split at commas outside brackets and quotes.
    size_t I = Start;
    char Q = 0;
    for (; I < Rest.size(); ++I) {
      char C = Rest[I];
      if (Q) {
        if (C == Q) Q = 0;
      } else if (C == '[')
        Q = ']';
      else if (C == '"')
        Q = '"';
      else if (C == ',')
        break;
    }
    std::string Part = Trim(Rest.substr(Start, I - Start));
    if (!Part.empty()) {
      bool Desc = false;
      std::string U = UpperCase(Part);
      // The size test demands a name in front of the direction, and the leading space keeps a
      // column called "DESC" a plain name. A bracketed name such as "[Unit DESC]" ends in "]" and
      // so is not taken for a direction either.
      if (U.size() > 5 && EndsStr(" DESC", U)) {
        Desc = true;
        Part = Trim(Part.substr(0, Part.size() - 5));
      } else if (U.size() > 4 && EndsStr(" ASC", U)) {
        Part = Trim(Part.substr(0, Part.size() - 4));
      }
      int C = ColumnIndex(Part);
      if (C < 0)
        Fail(adErrItemNotFound,
             "Item cannot be found in the collection corresponding to the requested name or "
             "ordinal: '" +
                 Part + "'.");
      Keys.push_back({C, Desc});
    } else if (I < Rest.size()) {
      Fail(adErrInvalidArgument, "Sort order: an empty column name before ','.");
    }
    if (I >= Rest.size()) break;
    Start = I + 1;
  }
  return Keys;
}

int Cursor::CompareRows(const Row& A, const Row& B, const std::vector<SortKey>& Keys) {
  // The first key that differs decides. DESC negates the result, which also moves Nulls from the
  // front to the back. A long column may cost a query per comparison, because LongValue does not
  // keep what it reads.
  for (const SortKey& K : Keys) {
    Variant VA = S->Long[K.Column] ? LongValue(A, K.Column) : A.Values[K.Column];
    Variant VB = S->Long[K.Column] ? LongValue(B, K.Column) : B.Values[K.Column];
    int C = CompareValues(VA, VB);
    if (C) return K.Desc ? -C : C;
  }
  return 0;
}

void Cursor::LoadAll() {
  // Server cursors read rows when they become current; filter and order need all
  // of them, read in one pass rather than one query per row.
  bool Missing = false;
  // The source statement is run again just when a visible candidate still lacks its values;
  // removed rows are not worth a pass.
  for (auto& R : S->Rows)
    if (!R->Loaded && !R->Removed) Missing = true;
  if (Missing) MergeFresh(true);
}

void Cursor::MergeFresh(bool OnlyUnloaded) {
  // Runs the source statement again and moves the fresh values into the existing rows by key, so
  // slots stay valid. Keys that are new in the database are not added; Requery does that. With
  // OnlyUnloaded false, a modified row also takes the fresh values and becomes Unchanged, which
  // drops its pending change.
  if (!S->Sess || !S->Source.Keyed) return;
  std::vector<std::unique_ptr<Row>> Fresh;
  LoadRows(Fresh, false);
  std::unordered_map<int64_t, Row*> ByKey;
  for (auto& R : Fresh) ByKey[R->Key] = R.get();
  for (auto& R : S->Rows) {
    // Removed rows stay removed, and a pending insert is not expected in the database, so its
    // absence there must not mark it as gone.
    if (R->Removed || R->State == RowState::Inserted || (OnlyUnloaded && R->Loaded)) continue;
    auto It = ByKey.find(R->Key);
    if (It == ByKey.end()) {
      S->MarkRemoved(*R);  // gone from the file
      continue;
    }
    R->Values = std::move(It->second->Values);
    R->Sizes = std::move(It->second->Sizes);
    R->Loaded = true;
    R->State = RowState::Unchanged;
  }
}

void Cursor::RebuildView(bool KeepCurrent) {
  // The slot is remembered rather than the position, since filtering and sorting move positions
  // while slots stay put. This has to happen before View is replaced below.
  int CurSlot = KeepCurrent && HasCurrent() ? View[static_cast<size_t>(Pos)] : -1;
  // Must run before the slots are collected: loading may find rows gone and mark them removed, and
  // the loop below then leaves them out.
  if (IsServer() && (FilterCriteria || !SortKeys.empty() || !IndexKeys.empty())) LoadAll();
  std::vector<int> Slots;
  for (size_t I = 0; I < S->Rows.size(); ++I) {
    Row& R = *S->Rows[I];
    if (R.Removed) continue;
    Slots.push_back(static_cast<int>(I));
  }
  if (FilterCriteria) {
    auto Match = MatchFilter(*FilterCriteria, Slots);
    std::vector<int> Kept;
    for (size_t I = 0; I < Slots.size(); ++I)
      if (Match[I]) Kept.push_back(Slots[I]);
    Slots.swap(Kept);
  } else if (FilterValue.IsNumeric() && FilterValue.AsInteger() != adFilterNone) {
    // The group filters look at the state of the rows instead of their values, and apply just when
    // no criteria are set.
    int G = FilterValue.AsInteger();
    std::vector<int> Kept;
    for (int Sl : Slots) {
      Row& R = SlotRow(Sl);
      bool Keep = G == adFilterFetchedRecords ||
                  (G == adFilterPendingRecords && R.State != RowState::Unchanged) ||
                  (G == adFilterAffectedRecords && R.Affected) ||
                  (G == adFilterConflictingRecords && R.Conflict);
      if (Keep) Kept.push_back(Sl);
    }
    Slots.swap(Kept);
  }
  // An explicit sort takes precedence over the index order; the two are not combined.
  const std::vector<SortKey>& Keys = !SortKeys.empty() ? SortKeys : IndexKeys;
  if (!Keys.empty()) {
    // Stable, so rows with equal keys stay in slot order and do not jump about from one rebuild to
    // the next.
    std::stable_sort(Slots.begin(), Slots.end(),
                     [&](int A, int B) { return CompareRows(SlotRow(A), SlotRow(B), Keys) < 0; });
  }
  View.swap(Slots);
  // PosOfSlot is the inverse of View, with -1 for hidden slots: View {2, 0} over three slots gives
  // {1, -1, 0}. The two must change together.
  PosOfSlot.assign(S->Rows.size(), -1);
  for (size_t I = 0; I < View.size(); ++I)
    PosOfSlot[static_cast<size_t>(View[I])] = static_cast<int>(I);
  // Removed rows were left out above, so the view counts as compacted up to this stamp and the
  // next Compact can return at once.
  CompactStamp = S->RemovalStamp;
  Pos = View.empty() ? 0 : 0;
  // The former current row stays current if it is still visible; otherwise the position is the
  // first row, or 0 in an empty view.
  if (CurSlot >= 0 && PosOfSlot[static_cast<size_t>(CurSlot)] >= 0)
    Pos = PosOfSlot[static_cast<size_t>(CurSlot)];
  CurrentFresh = false;
}

void Cursor::Compact() {
  // Every move compacts: without removals since the last pass it must not look at
  // the rows, or scrolling becomes quadratic.
  if (Compacted()) return;
  CompactStamp = S->RemovalStamp;
  bool Any = false;
  for (int Sl : View)
    if (SlotRow(Sl).Removed) Any = true;
  if (!Any) return;
  std::vector<int> Kept;
  int NewPos = 0;
  for (size_t I = 0; I < View.size(); ++I) {
    // The new position is the number of surviving rows before the old one. With View {0, 1, 2, 3},
    // Pos 2 and slot 0 removed, the result is {1, 2, 3} and Pos 1, still slot 2. If the current
    // row itself is gone, the position falls on the next survivor, or past the end when there is
    // none.
    if (static_cast<int>(I) < Pos && !SlotRow(View[I]).Removed) ++NewPos;
    if (!SlotRow(View[I]).Removed) Kept.push_back(View[I]);
  }
  // The count above yields 0 for a cursor standing before the first row, so that place has to be
  // restored.
  if (Pos < 0) NewPos = -1;
  View.swap(Kept);
  PosOfSlot.assign(S->Rows.size(), -1);
  for (size_t I = 0; I < View.size(); ++I)
    PosOfSlot[static_cast<size_t>(View[I])] = static_cast<int>(I);
  Pos = NewPos;
}

void Cursor::SetPos(int P) {
  int N = static_cast<int>(View.size());
  // Limits the position to -1 (before the first row) up to N (after the last). In an empty view 0
  // equals N, so there is no current row.
  Pos = P < -1 ? -1 : P > N ? N : P;
  CurrentFresh = false;
}

void Cursor::ImplicitUpdate() {
  if (Edit != adEditNone) Update();
}

// Values and editing -------------------------------------------------------------------

namespace {

// Bytes a value takes in a stored row, numbers counted at their largest.
int64_t StoredBytes(const Variant& V) {
  if (V.IsNullOrEmpty()) return 0;
  if (V.IsText() || V.IsBytes()) return static_cast<int64_t>(V.Bytes().size());
  return 9;
}

// Room a row's header may take per column, at most.
constexpr int64_t kHeaderBytesPerColumn = 10;

}  // namespace

const StreamedValue* Cursor::EditStream(int Column) const {
  // EditStreams stays empty until a stream is first set, hence the size test. The pointer returned
  // is good until the streams are next changed or cleared.
  if (static_cast<size_t>(Column) >= EditStreams.size() || !EditStreams[Column].Source)
    return nullptr;
  return &EditStreams[Column];
}

void Cursor::SetFieldStream(int Column, StreamedValue V) {
  // This call makes the checks, opens the edit if needed and marks the column as changed. It also
  // drops a stream set earlier on the column, so the new one must be stored after it; the Null
  // merely holds the place.
  SetFieldValue(Column, Variant::Null());
  if (EditStreams.size() != S->Columns.size()) EditStreams.assign(S->Columns.size(), {});
  EditStreams[Column] = std::move(V);
}

void Cursor::ClearEdit() {
  Edit = adEditNone;
  // Emptying the vectors is part of the state: ValueRoom reads an empty Changed as no edit, and
  // EditStream reads an empty EditStreams as no streams.
  EditValues.clear();
  Changed.clear();
  EditStreams.clear();
}

std::unique_ptr<ValueStream> Cursor::OpenValueStream(int Column) {
  CheckOpen();
  // A null result means there is no stored value to stream, because the value is new, changed,
  // held in memory, Null, or not a long column of a known table.
  if (Edit == adEditAdd || (Edit == adEditInProgress && Changed[Column])) return nullptr;
  Row& R = CurrentRow();
  EnsureLoaded(R);
  if (!S->Sess || !S->Long[Column] || S->BaseTable.empty() || S->BaseColumns[Column].empty() ||
      R.State == RowState::Inserted || !std::as_const(R.Values)[Column].IsEmpty())
    return nullptr;
  // The row is read again before its size is consulted, since the value may have become Null or
  // been replaced after the row was first read.
  if (IsServer() && !CurrentFresh) {
    ReloadRow(R);
    CurrentFresh = true;
  }
  if (R.Sizes[Column] < 0) return nullptr;
  return S->Sess->OpenValueStream(S->BaseTable, S->BaseColumns[Column], S->Key, R.Key,
                                  S->Columns[Column].Type);
}

int64_t Cursor::ValueRoom(int Column) {
  CheckOpen();
  Session& Ses = CheckSession(S->Sess);
  // Where the limit applies to a single value, the other columns do not matter.
  if (!Ses.LimitIsPerRow()) return Ses.ValueLimit();
  // With a limit of 1000 bytes and three columns, the headers take 30; if the other two hold a
  // number (9) and a text of 100 bytes, 1000 - 139 = 861 bytes remain. The result is not cut off
  // at zero and turns negative when the others already exceed the limit.
  int64_t Others = kHeaderBytesPerColumn * static_cast<int64_t>(S->Columns.size());
  Row* R = Edit == adEditAdd || !HasCurrent() ? nullptr : &CurrentRow();
  for (size_t C = 0; C < S->Columns.size(); ++C) {
    if (static_cast<int>(C) == Column) continue;
    // A changed column counts with its new size, because that is what the written row will hold.
    // In an added row there is no old value, so unchanged columns add nothing but their header.
    if (!Changed.empty() && Changed[C])
      Others += EditStream(static_cast<int>(C)) ? EditStream(static_cast<int>(C))->Size
                                                : StoredBytes(EditValues[C]);
    else if (R && S->Long[C] && std::as_const(R->Values)[C].IsEmpty())
      Others += std::max<int64_t>(R->Sizes[C], 0);
    else if (R)
      Others += StoredBytes(std::as_const(R->Values)[C]);
  }
  return Ses.ValueLimit() - Others;
}

int64_t Cursor::ActualSize(int Column) {
  // Looks in the order in which a value is replaced: a pending stream, then the pending edit, then
  // the stored row. Long values are measured from Sizes without being fetched.
  if (const StreamedValue* V = EditStream(Column)) return V->Size;
  if (Edit == adEditAdd || (Edit == adEditInProgress && Changed[Column])) {
    const Variant& V = EditValues[Column];
    if (V.IsNullOrEmpty()) return 0;
    return static_cast<int64_t>(V.IsText() || V.IsBytes() ? V.Bytes().size() : V.AsString().size());
  }
  Row& R = CurrentRow();
  EnsureLoaded(R);
  if (IsServer() && !CurrentFresh && S->Sess) {
    ReloadRow(R);
    CurrentFresh = true;
  }
  if (S->Long[Column] && std::as_const(R.Values)[Column].IsEmpty())
    return R.Sizes[Column] < 0 ? 0 : R.Sizes[Column];
  const Variant& V = std::as_const(R.Values)[Column];
  if (V.IsNullOrEmpty()) return 0;
  if (V.IsText() || V.IsBytes()) return static_cast<int64_t>(V.Bytes().size());
  return S->Columns[Column].DefinedSize;
}

Variant Cursor::FieldValue(int Column) {
  if (const StreamedValue* V = EditStream(Column)) {
    // Read whole only when asked for as a value; the update streams it.
    std::string Bytes(static_cast<size_t>(V->Size), '\0');
    // The source may stand anywhere after earlier use, so it is rewound before its full size is
    // read.
    V->Source->SetPosition(0);
    V->Source->ReadBuffer(Bytes.data(), V->Size);
    return Variant::FromBytes(std::move(Bytes));
  }
  if (Edit == adEditAdd) return EditValues[Column];
  if (Edit == adEditInProgress && Changed[Column]) return EditValues[Column];
  Row& R = CurrentRow();
  if (R.Removed && R.State != RowState::Deleted) Fail(DB_E_DELETEDROW, kDeletedRow);
  // A server cursor reads its row again on first use after a move, and CurrentFresh then spares
  // further reads until the position is set again.
  if (IsServer() && !CurrentFresh && S->Sess) {
    ReloadRow(R);
    CurrentFresh = true;
  }
  return ValueOf(R, Column);
}

bool Cursor::ValueIsNull(int Column) {
  if (EditStream(Column)) return false;
  if (Edit == adEditAdd || (Edit == adEditInProgress && Changed[Column]))
    return EditValues[Column].IsNull();
  Row& R = CurrentRow();
  if (R.Removed && R.State != RowState::Deleted) Fail(DB_E_DELETEDROW, kDeletedRow);
  if (IsServer() && !CurrentFresh && S->Sess) {
    ReloadRow(R);
    CurrentFresh = true;
  }
  EnsureLoaded(R);
  // For a long value that is not in memory, the size alone answers the question, which saves
  // fetching it.
  if (S->Long[Column] && std::as_const(R.Values)[Column].IsEmpty()) return R.Sizes[Column] < 0;
  return std::as_const(R.Values)[Column].IsNull();
}

void Cursor::SetFieldValue(int Column, Variant V) {
  CheckOpen();
  if (!Updatable()) Fail(adErrFeatureNotAvailable, kNotUpdatable);
  const ColumnInfo& C = S->Columns[Column];
  if (!(C.Attributes & (adFldUpdatable | adFldUnknownUpdatable)))
    Fail(adErrIllegalOperation, "Field '" + C.Name + "' cannot be updated.");
  // The first assignment opens the edit. Other columns stay Empty with Changed 0, and readers such
  // as FieldValue test Changed and go to the row for them, so Empty here does not mean the field
  // has no value.
  if (Edit == adEditNone) {
    Row& R = CurrentRow();
    EnsureLoaded(R);
    if (C.AutoIncrement) Fail(adErrIllegalOperation, "Field '" + C.Name + "' cannot be updated.");
    Edit = adEditInProgress;
    EditValues.assign(S->Columns.size(), Variant());
    Changed.assign(S->Columns.size(), 0);
    EditStreams.clear();
  }
  // Text and numbers are checked when the row is written, where SQLite's types apply.
  EditValues[Column] = std::move(V);
  Changed[Column] = 1;
  // A plain value replaces a stream set earlier; if that stream stayed, EditStream would still
  // find it and it would win over the value.
  if (static_cast<size_t>(Column) < EditStreams.size()) EditStreams[Column] = {};
}

void Cursor::CheckRowFits(const Row& R, bool Insert, const std::vector<Variant>& Values,
                          const std::vector<char>& Which) {
  // Applies the limit either to single values as they are met or to the whole row at the end.
  // Columns not being written count with what the row already holds, or with nothing in an insert.
  Session& Ses = CheckSession(S->Sess);
  int64_t Limit = Ses.ValueLimit();
  bool PerRow = Ses.LimitIsPerRow();
  int64_t Total = kHeaderBytesPerColumn * static_cast<int64_t>(S->Columns.size());
  int Largest = -1;
  int64_t LargestSize = -1;
  for (size_t C = 0; C < S->Columns.size(); ++C) {
    int64_t Bytes = 0;
    if (Which[C]) {
      const StreamedValue* V = EditStream(static_cast<int>(C));
      Bytes = V ? V->Size : StoredBytes(Values[C]);
      if (!PerRow && Bytes > Limit) RaiseTooBig(S->Columns[C].Name, Bytes, Limit);
      if (Bytes > LargestSize) {
        Largest = static_cast<int>(C);
        LargestSize = Bytes;
      }
    } else if (!Insert) {
      Bytes = S->Long[C] && std::as_const(R.Values)[C].IsEmpty()
                  ? std::max<int64_t>(R.Sizes[C], 0)
                  : StoredBytes(std::as_const(R.Values)[C]);
    }
    Total += Bytes;
  }
  // The error names the largest value being written and the room the rest leaves for it. With a
  // limit of 1000, a total of 1200 and a largest value of 700, the rest takes 500, so the room
  // reported is 500.
  if (PerRow && Total > Limit && Largest >= 0)
    RaiseTooBig(S->Columns[Largest].Name, LargestSize, Limit - (Total - LargestSize));
}

void Cursor::WriteRow(Row& R, bool Insert, const std::vector<Variant>& Values,
                      const std::vector<char>& Which) {
  // Writes the columns flagged in Which as a single INSERT or UPDATE, taking each value from its
  // stream if it has one and from Values otherwise. R's values are not refreshed here: Update
  // calls ReloadRow afterwards.
  Session& Ses = CheckSession(S->Sess);
  if (Ses.ReadOnly) Fail(E_FAIL_, kReadOnlyDatabase);
  std::vector<int> Cols, Checked;
  // The values as read, for the optimistic check. The statement binds them without
  // a copy: they live until it has run.
  const std::vector<Variant> Read = Insert               ? std::vector<Variant>()
                                    : R.Original.empty() ? R.Values.All(S->Columns.size())
                                                         : R.Original;
  for (size_t I = 0; I < Which.size(); ++I) {
    // Columns without a base column cannot be written and are passed over without an error.
    if (!Which[I] || S->BaseColumns[I].empty()) continue;
    // A new row's counter without a value gets the next one from the database.
    if (Insert && S->Columns[I].AutoIncrement && Values[I].IsNullOrEmpty() &&
        !EditStream(static_cast<int>(I)))
      continue;
    Cols.push_back(static_cast<int>(I));
  }
  // An update with nothing to write ends here, whereas an insert without columns goes on and
  // creates a row from the defaults.
  if (!Insert && Cols.empty()) return;
  // Refused before anything is written: the database would answer only once the
  // row is built, and a value it cannot take must never become NULL unnoticed.
  CheckRowFits(R, Insert, Values, Which);
  std::string Sql;
  if (Insert) {
    if (Cols.empty()) {
      Sql = "INSERT INTO " + QuoteIdentifier(S->BaseTable) + " DEFAULT VALUES";
    } else {
      std::string Names, Marks;
      for (size_t K = 0; K < Cols.size(); ++K) {
        Names += (K ? ", " : "") + QuoteIdentifier(S->BaseColumns[Cols[K]]);
        Marks += (K ? ", ?" : "?") + IntToStr(static_cast<int64_t>(K + 1));
      }
      Sql = "INSERT INTO " + QuoteIdentifier(S->BaseTable) + " (" + Names + ") VALUES (" + Marks +
            ")";
    }
    Sql += Ses.ReturningKey(S->KeyExpr);
  } else {
    std::string Set;
    for (size_t K = 0; K < Cols.size(); ++K)
      Set += (K ? ", " : "") + QuoteIdentifier(S->BaseColumns[Cols[K]]) + " = ?" +
             IntToStr(static_cast<int64_t>(K + 1));
    // Parameters are numbered values first, then the key, then the checked values. With two
    // columns set and one checked, these are ?1 and ?2, ?3, and ?4; the binding further down must
    // follow the same numbering.
    Sql = "UPDATE " + QuoteIdentifier(S->BaseTable) + " SET " + Set + " WHERE " + S->KeyExpr +
          " = ?" + IntToStr(static_cast<int64_t>(Cols.size() + 1));
    // Optimistic locking: a changed column must still hold the value read, so that
    // another user's change to it is not overwritten unseen. Columns whose stored
    // form may differ from the value read back (numbers with fractions, dates) and
    // long values are not compared; a long value written from a stream is checked
    // by its version instead.
    for (int C : Cols) {
      DataTypeEnum T = S->Columns[C].Type;
      bool Exact = T == adInteger || T == adSmallInt || T == adUnsignedTinyInt || T == adBigInt ||
                   T == adVarWChar || T == adWChar || T == adGUID || T == adVarBinary;
      // An Empty value was not read, so there is nothing to compare it with.
      if (!Exact || S->Long[C] || Read[C].IsEmpty()) continue;
      Checked.push_back(C);
      // The comparison must be null-safe: in SQL "= NULL" is true for no row, and a column read as
      // Null would then look like a conflict. The column was added to Checked just before, so the
      // size already counts it.
      Sql += " AND " + QuoteIdentifier(S->BaseColumns[C]) + " " + Ses.NullSafeEqual() + " ?" +
             IntToStr(static_cast<int64_t>(Cols.size() + 1 + Checked.size()));
    }
  }
  // The row, its values written from streams and the check that the streamed
  // values replace what was read: one transaction.
  bool Streams = std::any_of(Cols.begin(), Cols.end(), [&](int C) { return EditStream(C); });
  std::unique_ptr<WriteTransaction> Tx = Ses.BeginWrite(Streams);
  // The versions of the streamed columns are checked in a loop of their own before the first
  // release, and inside the transaction that also carries the write.
  if (!Insert)
    for (int C : Cols)
      if (const StreamedValue* V = EditStream(C); V && V->Replaces.Known())
        Ses.CheckValueVersion(S->BaseTable, S->BaseColumns[C], S->Key, R.Key, V->Replaces);
  if (!Insert)
    for (int C : Cols)
      if (EditStream(C)) Ses.ReleaseReplacedValue(S->BaseTable, S->BaseColumns[C], S->Key, R.Key);
  auto Q = Ses.Prepare(Sql);
  for (size_t K = 0; K < Cols.size(); ++K) {
    int Index = static_cast<int>(K + 1);
    if (const StreamedValue* V = EditStream(Cols[K]))
      Q->BindStreamed(Index, *V, S->Columns[Cols[K]].Name);
    else
      Q->Bind(Index, Values[Cols[K]], &S->Columns[Cols[K]]);
  }
  if (!Insert) {
    Q->BindInt(static_cast<int>(Cols.size() + 1), R.Key);
    for (size_t K = 0; K < Checked.size(); ++K)
      Q->Bind(static_cast<int>(Cols.size() + 2 + K), Read[Checked[K]], &S->Columns[Checked[K]]);
  }
  Q->Step();
  int64_t Key = R.Key;
  if (Insert) {
    Key = Q->NewKey();
  } else if (Q->Changes() == 0) {
    auto E = Ses.Prepare("SELECT 1 FROM " + QuoteIdentifier(S->BaseTable) + " WHERE " + S->KeyExpr +
                         " = ?1");
    E->BindInt(1, R.Key);
    if (E->Step())
      Fail(DB_E_CONCURRENCYVIOLATION,
           "Row cannot be located for updating. Some values may have been changed since it was "
           "last read.");
    S->MarkRemoved(R);
    Fail(DB_E_DELETEDROW, kDeletedRow);
  }
  // Runs after the statement because streamed values are finished by key, and the key of a new row
  // is known just now.
  std::vector<ValueVersion> Written(S->Columns.size());
  for (int C : Cols)
    if (const StreamedValue* V = EditStream(C))
      Written[C] = Ses.FinishStreamed(*Q, S->BaseTable, S->BaseColumns[C], S->Key, Key, *V);
  // The statement is released before the holders run their own and before the commit, which an
  // unfinished statement can hold up.
  Q.reset();
  // Statements of the holder (the row's history) join this write and its fate.
  for (int C : Cols)
    if (const StreamedValue* V = EditStream(C); V && V->WithinWrite) V->WithinWrite();
  Tx->Commit();
  // Versions and the new key are published after the commit, so a failure before it leaves the
  // cursor describing what was there.
  WrittenVersions = std::move(Written);
  if (Insert) {
    R.Key = Key;
    R.State = RowState::Unchanged;
  }
}

void Cursor::Update() {
  CheckOpen();
  // Commits the pending edit: into memory for batch locking or a recordset without a session,
  // otherwise to the database followed by a fresh read of the row. ClearEdit comes last, so an
  // error on the way leaves the edit pending and its values in place.
  if (Edit == adEditNone) return;
  if (!Updatable()) Fail(adErrFeatureNotAvailable, kNotUpdatable);
  size_t N = S->Columns.size();
  bool Batch = Lock == adLockBatchOptimistic || !S->Sess;
  if (Batch)
    // Rows kept pending hold their values in memory.
    for (size_t I = 0; I < N; ++I)
      if (EditStream(static_cast<int>(I))) {
        // FieldValue must read the stream while it is still registered; the next line lets it go.
        EditValues[I] = FieldValue(static_cast<int>(I));
        EditStreams[I] = {};
      }
  if (Edit == adEditAdd) {
    auto R = std::make_unique<Row>();
    R->Values.assign(N, Variant::Null());
    R->Sizes.assign(N, -1);
    for (size_t I = 0; I < N; ++I)
      if (Changed[I]) R->Values[I] = EditValues[I];
    if (Batch) {
      R->State = RowState::Inserted;
    } else {
      WriteRow(*R, true, EditValues, Changed);
      // The placeholder Nulls are dropped before the row is read back, so defaults and the new
      // counter value come from the database. WriteRow has already set the key and the Unchanged
      // state, without which ReloadRow could not find the row.
      R->Values.assign(N, Variant());
      ReloadRow(*R);
    }
    S->Rows.push_back(std::move(R));
    int Slot = static_cast<int>(S->Rows.size()) - 1;
    // A new row goes to the end of the view and becomes current, whatever filter or order is set;
    // the next RebuildView puts it in its place. PosOfSlot needs one entry per earlier slot at
    // this point, or the pushed entry would belong to another slot.
    View.push_back(Slot);
    PosOfSlot.push_back(static_cast<int>(View.size()) - 1);
    Pos = static_cast<int>(View.size()) - 1;
  } else {
    Row& R = CurrentRow();
    if (Batch) {
      // The original is kept at the first change and not again: a value edited from 1 to 2 and
      // then to 3 keeps 1. A pending insert stays Inserted and has no original.
      if (R.State == RowState::Unchanged) {
        R.Original = R.Values.All(S->Columns.size());
        R.State = RowState::Modified;
      }
      for (size_t I = 0; I < N; ++I)
        if (Changed[I]) {
          R.Values[I] = EditValues[I];
          // ActualSize and ValueRoom fall back on Sizes, so it is kept in step with the value now
          // in memory.
          if (S->Long[I])
            R.Sizes[I] = EditValues[I].IsNullOrEmpty()
                             ? -1
                             : static_cast<int64_t>(EditValues[I].Bytes().size());
        }
    } else {
      WriteRow(R, false, EditValues, Changed);
      ReloadRow(R);
      // The row was read back a moment ago, so a server cursor need not read it again.
      CurrentFresh = true;
    }
  }
  ClearEdit();
}

void Cursor::DeleteRow(Row& R) {
  if (!S->Sess || Lock == adLockBatchOptimistic) {
    // An insert that was not yet written has nothing to delete in the database. Marked as removed
    // and Unchanged, it vanishes without becoming a pending delete, and Snapshot skips it.
    if (R.State == RowState::Inserted) {
      S->MarkRemoved(R);
      R.State = RowState::Unchanged;
      return;
    }
    // A modified row already holds its original values, which must not be overwritten with the
    // edited ones.
    if (R.State == RowState::Unchanged) R.Original = R.Values.All(S->Columns.size());
    R.State = RowState::Deleted;
    S->MarkRemoved(R);
    return;
  }
  Session& Ses = CheckSession(S->Sess);
  if (Ses.ReadOnly) Fail(E_FAIL_, kReadOnlyDatabase);
  std::unique_ptr<WriteTransaction> Tx = Ses.BeginWrite(false);
  auto Q = Ses.Prepare("DELETE FROM " + QuoteIdentifier(S->BaseTable) + " WHERE " + S->KeyExpr +
                       " = ?1");
  Q->BindInt(1, R.Key);
  Q->Step();
  // The count has to be taken before the statement is released. If another user deleted the row
  // first, it is still marked as removed here and the error is raised after the commit.
  bool Gone = Q->Changes() == 0;
  Q.reset();
  Tx->Commit();
  S->MarkRemoved(R);
  if (Gone) Fail(DB_E_DELETEDROW, kDeletedRow);
}

// Requery and resync --------------------------------------------------------------------

void Cursor::Requery() {
  // Without a session there is nothing to query; the rows in memory just pass through filter and
  // order again.
  if (!S->Sess) {
    RebuildView(false);
    return;
  }
  std::vector<std::unique_ptr<Row>> Fresh;
  LoadRows(Fresh, IsServer() && S->Source.Keyed);
  // Without keys, old and new rows cannot be matched, so the set is replaced whole and earlier
  // slot numbers lose their meaning.
  if (!S->Source.Keyed) {
    S->Rows.swap(Fresh);
  } else {
    // Rows keep their slots (and bookmarks) by key; rows that are gone stay removed.
    std::unordered_map<int64_t, size_t> SlotOfKey;
    // With keys 10, 20, 30 in slots 0 to 2 and fresh rows 20 and 40, slot 1 is replaced, 40 gets
    // slot 3, and slots 0 and 2 are marked as removed. Pending inserts are left out of the map, so
    // they count as unseen and are removed too.
    for (size_t I = 0; I < S->Rows.size(); ++I)
      if (S->Rows[I]->State != RowState::Inserted) SlotOfKey[S->Rows[I]->Key] = I;
    std::vector<char> Seen(S->Rows.size(), 0);
    for (auto& R : Fresh) {
      auto It = SlotOfKey.find(R->Key);
      if (It != SlotOfKey.end()) {
        Seen[It->second] = 1;
        // This destroys the old Row object, so a Row reference taken before a requery must not be
        // used after it.
        S->Rows[It->second] = std::move(R);
      } else {
        S->Rows.push_back(std::move(R));
        // Seen must keep one entry per slot, since the loop below indexes S->Rows with it.
        Seen.push_back(1);
      }
    }
    for (size_t I = 0; I < Seen.size(); ++I)
      if (!Seen[I]) S->MarkRemoved(*S->Rows[I]);
  }
  RebuildView(false);
}

void Cursor::ResyncAll() {
  MergeFresh(false);
  // The merge may have marked rows as removed, so the view is tidied before the current row is
  // declared fresh.
  Compact();
  CurrentFresh = true;
}

// Filter --------------------------------------------------------------------------------

std::vector<char> Cursor::MatchFilter(const Criteria& C, const std::vector<int>& Slots) {
  // Gives one flag per slot passed in. Without long columns that need a query, the criteria are
  // tested row by row in memory; otherwise the base table is scanned once and its rows are matched
  // to the slots by key.
  std::vector<char> Match(Slots.size(), 0);
  std::vector<std::string> Names = C.ColumnNames();
  std::vector<int> LongCols;
  for (auto& N : Names) {
    int I = ColumnIndex(N);
    if (I >= 0 && S->Long[I] && std::find(LongCols.begin(), LongCols.end(), I) == LongCols.end())
      LongCols.push_back(I);
  }
  bool NeedScan = false;
  for (int Col : LongCols)
    if (!S->Source.LongSql[Col].empty()) NeedScan = true;
  if (!NeedScan) {
    for (size_t K = 0; K < Slots.size(); ++K) {
      Row& R = SlotRow(Slots[K]);
      Match[K] = C.Matches(
          [&](int Col) { return S->Long[Col] ? LongValue(R, Col) : std::as_const(R.Values)[Col]; });
    }
    return Match;
  }
  // Long values are read in one pass over the base table, one row at a time, rather
  // than one query per row.
  Session& Ses = CheckSession(S->Sess);
  std::string List;
  for (size_t K = 0; K < LongCols.size(); ++K)
    List += ", " + QuoteIdentifier(S->BaseColumns[LongCols[K]]);
  // The key is column 0, so the long column at index K of LongCols arrives as column K + 1.
  auto Q = Ses.Prepare("SELECT " + S->KeyExpr + List + " FROM " + QuoteIdentifier(S->BaseTable));
  std::unordered_map<int64_t, size_t> PosOfKey;
  PosOfKey.reserve(Slots.size());
  for (size_t K = 0; K < Slots.size(); ++K) {
    Row& R = SlotRow(Slots[K]);
    // Pending inserts are not in the table, and values already in memory take precedence over
    // stored ones, so these rows are tested at once and not entered for the scan.
    if (R.State == RowState::Inserted || !std::as_const(R.Values)[LongCols[0]].IsEmpty()) {
      Match[K] = C.Matches(
          [&](int Col) { return S->Long[Col] ? LongValue(R, Col) : std::as_const(R.Values)[Col]; });
    } else {
      // A row that is entered here but does not turn up in the scan keeps its 0 and so does not
      // match.
      PosOfKey[R.Key] = K;
    }
  }
  std::vector<Variant> Current(S->Columns.size());
  while (Q->Step()) {
    auto It = PosOfKey.find(Q->Int(0));
    if (It == PosOfKey.end()) continue;
    Row& R = SlotRow(Slots[It->second]);
    for (size_t K = 0; K < LongCols.size(); ++K) {
      int Col = static_cast<int>(K + 1);
      if (Q->IsNull(Col)) {
        Current[LongCols[K]] = Variant::Null();
      } else {
        // The buffer of the previous row is reused: no allocation per row.
        Current[LongCols[K]].AssignText(Q->Bytes(Col),
                                        S->Columns[LongCols[K]].Type == adLongVarBinary);
      }
    }
    // MatchesRef reads straight from Current and the row without copying; the references are good
    // until the next step overwrites Current.
    Match[It->second] = C.MatchesRef([&](int Col) -> const Variant& {
      return S->Long[Col] ? Current[Col] : std::as_const(R.Values)[Col];
    });
  }
  return Match;
}

// Persisted data ------------------------------------------------------------------------

RecordsetData Cursor::Snapshot() {
  RecordsetData D;
  D.Columns = S->Columns;
  for (auto& R : S->Rows) {
    // Pending deletes are kept, so that they can still be carried out after the data is loaded
    // again; other removed rows are dropped.
    if (R->Removed && R->State != RowState::Deleted) continue;
    RowData RD;
    // Rows of a server cursor that hold just their key are loaded one by one here, and long values
    // are read whole into the snapshot.
    EnsureLoaded(*R);
    for (size_t C = 0; C < S->Columns.size(); ++C)
      RD.Values.push_back(S->Long[C] ? LongValue(*R, static_cast<int>(C))
                                     : std::as_const(R->Values)[C]);
    RD.Original = R->Original;
    RD.State = R->State;
    D.Rows.push_back(std::move(RD));
  }
  return D;
}

void Cursor::OpenData(RecordsetData Data, LockTypeEnum LockType) {
  // Starts a new store without a session. No column is marked as long, because the values are
  // already complete in memory, and LongSql gets an empty entry per column since other methods
  // index it by column.
  S = std::make_shared<Store>();
  S->FromFile = true;
  S->Columns = std::move(Data.Columns);
  S->Long.assign(S->Columns.size(), false);
  S->BaseColumns.clear();
  for (auto& C : S->Columns) S->BaseColumns.push_back(C.Name);
  S->Source.LongSql.assign(S->Columns.size(), std::string());
  int64_t Key = 0;
  for (auto& RD : Data.Rows) {
    auto R = std::make_unique<Row>();
    // Keys are simply numbered from 1 and do not refer to a database.
    R->Key = ++Key;
    // Short rows are filled up unless the data says that trailing Nulls were left out on purpose;
    // in that case the short form is kept.
    if (!Data.TrailingNullsLeftOut) RD.Values.resize(S->Columns.size());
    R->Values = std::move(RD.Values);
    R->Values.Compact();  // no long columns here: Sizes stays empty
    R->Original = std::move(RD.Original);
    R->State = RD.State;
    // The delete stays pending in the row's state while the mark keeps the row out of the view.
    if (RD.State == RowState::Deleted) S->MarkRemoved(*R);
    S->Rows.push_back(std::move(R));
  }
  Location = adUseClient;
  Type = adOpenStatic;
  // Without an explicit lock type, changes are collected as a batch. Pessimistic locking becomes
  // optimistic, as there is no session to hold a lock. The lock must be set before
  // BuildProperties, which reads it through Updatable.
  Lock = LockType == adLockUnspecified   ? adLockBatchOptimistic
         : LockType == adLockPessimistic ? adLockOptimistic
                                         : LockType;
  State = adStateOpen;
  BuildFields();
  BuildProperties();
  RebuildView(false);
}

void Cursor::BuildFields() {
  // Callers may still hold fields of the previous collection, so those are detached before the new
  // ones take over.
  FieldList.DetachAll();
  FieldList = Fields();
  for (size_t I = 0; I < S->Columns.size(); ++I) {
    auto F = std::make_shared<Field>(this, static_cast<int>(I));
    const ColumnInfo& C = S->Columns[I];
    constexpr int RO = adPropRead;
    F->Properties().Add("BASETABLENAME",
                        C.BaseTable.empty() ? Variant::Null() : Variant(C.BaseTable), adBSTR, RO);
    F->Properties().Add("BASECOLUMNNAME",
                        C.BaseColumn.empty() ? Variant::Null() : Variant(C.BaseColumn), adBSTR, RO);
    F->Properties().Add("BASESCHEMANAME", Variant::Null(), adBSTR, RO);
    F->Properties().Add("BASECATALOGNAME", Variant::Null(), adBSTR, RO);
    F->Properties().Add("ISAUTOINCREMENT", Variant(C.AutoIncrement), adBoolean, RO);
    F->Properties().Add("KEYCOLUMN", Variant(C.Key), adBoolean, RO);
    F->Properties().Add("OPTIMIZE", Variant(false), adBoolean,
                        adPropRead | adPropWrite | adPropWritable);
    FieldList.Add(F);
  }
}

void Cursor::BuildProperties() {
  // The values are computed at this moment: a later change of Lock, Location or MaxRecords does
  // not show until the properties are built again.
  Props.Clear();
  constexpr int RW = adPropRead | adPropWrite | adPropWritable | adPropOptional;
  constexpr int RO = adPropRead;
  Props.Add("Update Resync", Variant(static_cast<int>(adResyncAutoIncrement)), adInteger, RW);
  Props.Add("Unique Table", Variant(), adBSTR, RW);
  Props.Add("Unique Schema", Variant(), adBSTR, RW);
  Props.Add("Unique Catalog", Variant(), adBSTR, RW);
  Props.Add("Resync Command", Variant(), adBSTR, RW);
  Props.Add("Preserve On Commit", Variant(true), adBoolean, RW);
  Props.Add("Preserve On Abort", Variant(true), adBoolean, RW);
  Props.Add("Bookmarkable", Variant(!ForwardOnly()), adBoolean, RO);
  Props.Add("Literal Bookmarks", Variant(!ForwardOnly()), adBoolean, RO);
  Props.Add("Server Cursor", Variant(Location == adUseServer), adBoolean, RO);
  Props.Add("Others' Changes Visible", Variant(Location == adUseServer && !ForwardOnly()),
            adBoolean, RO);
  Props.Add("Own Changes Visible", Variant(true), adBoolean, RO);
  Props.Add("Remove Deleted Rows", Variant(true), adBoolean, RO);
  Props.Add("Maximum Rows", Variant(MaxRecords), adInteger, RO);
  Props.Add("Updatability", Variant(Updatable() ? 7 : 0), adInteger, RO);
}

}  // namespace Ado::Detail
