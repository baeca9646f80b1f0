// Locate, Lookup and FindRecord: a read-only clone of the recordset, showing what
// the dataset shows, is searched with criteria built from the key; the dataset
// then moves to the clone's row by bookmark. Without bookmarks Locate scans.
#include <cstring>

#include "db/dataset/MoxAdoCriteria.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Criteria.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/SysUtils.h"

namespace {

const char* const KeyCountMessage =
    "Number of elements in the KeyValues array must be equal to the number of fields.";

// Converts a key value for SeekCandidate. Empty and null both become Null, and a type without a
// case of its own travels as its text.
Ado::Variant ToAdo(const TVariant& V) {
  switch (V.VarType()) {
    case varEmpty:
    case varNull:
      return Ado::Variant::Null();
    case varBoolean:
      return Ado::Variant(V.AsBoolean());
    case varInt64:
      return Ado::Variant(V.AsInt64());
    case varDouble:
      return Ado::Variant(V.AsFloat());
    case varCurrency:
      return Ado::Variant::FromCurrency(V.AsFloat());
    case varDate:
      return Ado::Variant::FromDate(V.AsDateTime());
    default:
      return Ado::Variant(V.AsString());
  }
}

// The way back, for the values Lookup reads straight from the clone. Integer and BigInt both widen
// to 64 bits; Text and Bytes hand over their raw bytes, which Lookup may still turn into GUID text
// or trim.
TVariant FromAdo(const Ado::Variant& V) {
  switch (V.GetKind()) {
    case Ado::Variant::Kind::Empty:
    case Ado::Variant::Kind::Null:
      return TVariant::Null();
    case Ado::Variant::Kind::Boolean:
      return TVariant(V.AsBoolean());
    case Ado::Variant::Kind::Integer:
    case Ado::Variant::Kind::BigInt:
      return TVariant(V.AsInt64());
    case Ado::Variant::Kind::Double:
      return TVariant(V.AsDouble());
    case Ado::Variant::Kind::Currency:
      return TVariant::FromCurrency(V.AsDouble());
    case Ado::Variant::Kind::Date:
      return TVariant::FromDateTime(V.AsDateTime());
    case Ado::Variant::Kind::Text:
    case Ado::Variant::Kind::Bytes:
      return TVariant(V.Bytes());
    default:
      return TVariant(V.AsString());
  }
}

}  // namespace

// One search, built by MakeSearchKey and passed through every search path. Fields[I] belongs to
// Values[I], so the two lists must keep equal length.
struct TMoxAdoTable::TSearchKey {
  std::vector<TField*> Fields;
  std::vector<TVariant> Values;
  TLocateOptions Options = 0;
  std::string Criteria;
  // The same criteria, bound to the recordset's columns, for rows the search
  // engine does not test itself (scan, seek) and to hold every path to one meaning.
  std::unique_ptr<Ado::Criteria> Parsed;
  bool Group = false;  // the recordset shows a record group
  // The master criteria the dataset tests itself beside a record group: rows of
  // another master row are never found.
  std::shared_ptr<const Ado::Criteria> Shown;

  // The criteria compare text without regard to case; a string key without
  // loCaseInsensitive must also match with case.
  bool Matches(Ado::Recordset& Rs) const {
    auto Value = [&](int Col) { return Rs.Fields().Item(Col).Value(); };
    if (!Parsed->Matches(Value)) return false;
    if (Shown && !Shown->Matches(Value)) return false;
    if (Options & loCaseInsensitive) return true;
    for (size_t I = 0; I < Fields.size(); ++I) {
      // A null key value or a non-text column has no case to compare, so the parsed criteria above
      // have already settled it.
      if (!IsCriteriaTextType(Fields[I]->DataType()) || Values[I].IsNull()) continue;
      std::string Key = Values[I].AsString();
      Ado::Variant V = Value(Fields[I]->FieldNo() - 1);
      // A column value that is neither text nor bytes, Null included, counts as empty text here.
      std::string_view Text = V.IsText() || V.IsBytes() ? std::string_view(V.Bytes()) : "";
      // With the key "Ab", the row "Abel" passes only under loPartialKey, and "abel" fails either
      // way although the criteria accept it. A text shorter than the key is compared whole, so
      // substr cannot run out of range.
      bool Ok = (Options & loPartialKey) ? Text.substr(0, Key.size()) == Key : Text == Key;
      if (!Ok) return false;
    }
    return true;
  }
};

std::string TMoxAdoTable::CriteriaName(const std::string& Name) const {
  return QuoteName(Name, FUseBracketSigns, FBracketOpen, FBracketClose);
}

// Turns the caller's names and values into criteria text and its parsed form. It reads the
// recordset's columns, so the cursor must be open; the callers check that first. ForLocate picks
// the kind of criteria BuildKeyCriteria writes.
TMoxAdoTable::TSearchKey TMoxAdoTable::MakeSearchKey(const std::string& KeyFields,
                                                     const TVariant& KeyValues,
                                                     TLocateOptions Options, bool ForLocate) {
  TSearchKey Key;
  std::vector<std::string> Names = SplitKeyFields(KeyFields);
  Key.Values = KeyValueList(KeyValues);
  // Checked before the lists are used, because Matches indexes Values by the position in Fields.
  if (Names.size() != Key.Values.size()) DatabaseError(KeyCountMessage);
  for (const std::string& N : Names) Key.Fields.push_back(FieldByName(N));
  Key.Options = Options;
  Key.Shown = FGroupMasterCriteria;
  Key.Criteria = BuildKeyCriteria(Key.Fields, Key.Values, Options, ForLocate ? kcLocate : kcKey,
                                  [this](const std::string& N) { return CriteriaName(N); });
  Key.Parsed = std::make_unique<Ado::Criteria>(Ado::Criteria::Parse(Key.Criteria));
  Ado::Fields& Cols = FRecordset->Fields();
  // Binding replaces names by zero-based column positions, so that Matches can fetch values by
  // number. Names are compared without regard to case, and -1 reports a column the recordset does
  // not have.
  Key.Parsed->Bind([&](const std::string& N) {
    for (int I = 0; I < Cols.Count(); ++I)
      if (SameText(Cols.Item(I).Name(), N)) return I;
    return -1;
  });
  return Key;
}

// The clone has its own cursor, so searching it leaves the dataset's row alone. No filter is set
// here: each search path puts its own. The caller closes the clone, also when the search throws.
std::shared_ptr<Ado::Recordset> TMoxAdoTable::SearchClone() {
  std::shared_ptr<Ado::Recordset> C = FRecordset->Clone(Ado::adLockReadOnly);
  // The clone keeps the dataset's order, so the first match is the dataset's first.
  std::string Index = FRecordset->Index();
  if (!Index.empty()) C->SetIndex(Index);
  std::string Sort = FRecordset->Sort();
  if (!Sort.empty()) C->SetSort(Sort);
  return C;
}

// Puts the clone on the first row that passes Matches and records in Key.Group how the search
// runs, which NextCandidate relies on. The engine's hits are only candidates, since it ignores
// case and does not know the master criteria kept in Shown.
bool TMoxAdoTable::FirstCandidate(Ado::Recordset& Clone, TSearchKey& Key) {
  // The clone shows exactly the dataset's rows: its filter text (master criteria
  // included) with the key's criteria, or its record group searched with Find.
  Ado::Variant Shown = FRecordset->Filter();
  // ADO's Filter holds either criteria text or a number; 0 means no filter, and other numbers
  // select a record group.
  Key.Group = Shown.IsNumeric() && Shown.AsInteger() != 0;
  if (Key.Group) {
    Clone.SetFilter(Shown);
    // ADO raises an error on MoveFirst in an empty recordset, so an empty group ends the search
    // here.
    if (Clone.IsBOF() && Clone.IsEOF()) return false;
    Clone.MoveFirst();
    Clone.Find(Key.Criteria, 0, Ado::adSearchForward);
  } else {
    std::string Text = Shown.IsText() ? Shown.AsString() : std::string();
    // The filter "A = 1 OR A = 2" with the key "B = 3" becomes "(A = 1 OR A = 2) AND (B = 3)".
    // Without the parentheses AND would bind tighter than OR and let rows with A = 1 through
    // whatever their B.
    Clone.SetFilter(Ado::Variant(Text.empty() ? "(" + Key.Criteria + ")"
                                              : "(" + Text + ") AND (" + Key.Criteria + ")"));
    if (!Clone.IsBOF() && !Clone.IsEOF()) Clone.MoveFirst();
  }
  while (!Clone.IsEOF() && !Clone.IsBOF()) {
    if (Key.Matches(Clone)) return true;
    if (!NextCandidate(Clone, Key)) return false;
  }
  return false;
}

// Steps to the next candidate after FirstCandidate has run. With a record group, Find skips one
// row or it would stop on the current one again; otherwise the filter already holds the key and
// the next row will do. The caller must still test Matches.
bool TMoxAdoTable::NextCandidate(Ado::Recordset& Clone, const TSearchKey& Key) {
  if (Key.Group)
    Clone.Find(Key.Criteria, 1, Ado::adSearchForward);
  else
    Clone.MoveNext();
  return !Clone.IsEOF();
}

// Tries the table's index before the slower filter search. False does not mean that no row exists:
// Locate then goes on to FirstCandidate, which sets the clone's filter anew.
bool TMoxAdoTable::SeekCandidate(Ado::Recordset& Clone, const TSearchKey& Key) {
  // Seeking compares like the index, so it stands in only for a plain key on the
  // index's leading fields; any doubt goes to the filter path.
  if (Key.Options != 0 || FTableType != adCmdTableDirect || FIndexName.empty()) return false;
  if (!(FSupportsMask & SupportsBit(adSeek)) || !(FSupportsMask & SupportsBit(adIndex)))
    return false;
  int Def = IndexDefs().IndexOf(FIndexName);
  if (Def < 0) {
    IndexDefs().Update();
    Def = IndexDefs().IndexOf(FIndexName);
  }
  if (Def < 0) return false;
  std::vector<std::string> IndexFields = SplitKeyFields(IndexDefs()[Def]->Fields());
  size_t N = Key.Fields.size();
  if (N > IndexFields.size()) return false;
  std::vector<Ado::Variant> Seek(N);
  std::vector<bool> Used(N, false);
  // Puts the values in index order, whatever order the key names them in. For the index "A;B;C"
  // and the key "B;A", B goes to Seek[1] and A to Seek[0]. The key "C" alone finds no place within
  // the first N = 1 fields and is refused, as is a field named twice.
  for (size_t K = 0; K < N; ++K) {
    size_t P = 0;
    while (P < N && !SameText(IndexFields[P], Key.Fields[K]->FieldName())) ++P;
    if (P == N || Used[P]) return false;
    const TVariant& V = Key.Values[K];
    if (V.VarType() == varString && !IsCriteriaTextType(Key.Fields[K]->DataType())) return false;
    Used[P] = true;
    Seek[P] = ToAdo(V);
  }
  Clone.SetFilter(FRecordset->Filter());
  if (Clone.IsBOF() && Clone.IsEOF()) return false;
  Clone.MoveFirst();
  Clone.Seek(Ado::Variant::FromArray(Seek), Ado::adSeekFirstEQ);
  // Only the first equal row is tested; if it differs in case or belongs to another master row,
  // the filter path looks further.
  return !Clone.IsEOF() && !Clone.IsBOF() && Key.Matches(Clone);
}

// Moves the dataset to the clone's row. The bookmark is read before CheckBrowseMode, which may
// post a pending edit, and it is valid in both recordsets because ADO clones share bookmarks.
void TMoxAdoTable::MoveToCloneRow(Ado::Recordset& Clone, TResyncMode Mode) {
  double Mark = BookmarkAsDouble(Clone);
  CheckBrowseMode();
  CursorPosChanged();
  DoBeforeScroll();
  GotoRecordsetBookmark(Mark);
  // The row index is that of the dataset's own recordset, never the clone's.
  Ado::Recordset& Rs = *FRecordset;
  if (FSupportsMask & SupportsBit(adApproxPosition)) {
    int Pos = Rs.AbsolutePosition();
    // AbsolutePosition counts from 1, and ADO reports an unknown position, BOF and EOF as negative
    // numbers. Position 5 gives row index 4.
    if (Pos < 1) DatabaseError("Record position out of range");
    FRowIndex = Pos - 1;
  } else {
    // Without a position to ask for, the rows before the bookmark are counted from the start, and
    // the walk ends on the row itself.
    int N = 0;
    Rs.MoveFirst();
    while (!Rs.IsEOF() && BookmarkAsDouble(Rs) != Mark) {
      Rs.MoveNext();
      ++N;
    }
    FRowIndex = N;
  }
  Resync(Mode);
  DoAfterScroll();
}

// Searches by walking the dataset's own recordset, since no clone row could be carried over
// without bookmarks. A miss therefore has to bring the cursor back to where it stood.
bool TMoxAdoTable::ScanLocate(const TSearchKey& Key) {
  Ado::Recordset& Rs = *FRecordset;
  int Saved = FRowIndex;
  CheckBrowseMode();
  CursorPosChanged();
  DoBeforeScroll();
  // A forward-only cursor starts again by running its source again.
  auto Restart = [&] {
    if (FNoBackward)
      Rs.Requery();
    else
      Rs.MoveFirst();
  };
  Restart();
  for (int Row = 0; !Rs.IsEOF(); ++Row) {
    if (Key.Matches(Rs)) {
      FRowIndex = Row;
      Resync(0);
      DoAfterScroll();
      return true;
    }
    Rs.MoveNext();
  }
  Restart();
  // Restart stands on row 0, so moving by the saved index returns to the old row: 3 leads to the
  // fourth row.
  if (Saved > 0) Rs.Move(Saved);
  FRowIndex = Saved;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return false;
}

// Returns false without searching when the dataset is closed or empty, or while an application
// filter is active. A mismatched key raises an error before the cursor moves.
bool TMoxAdoTable::Locate(const std::string& KeyFields, const TVariant& KeyValues,
                          TLocateOptions Options) {
  if (!FCursorOpen || IsEmpty() || AppFilterActive() || !FDatabase || !FDatabase->Connected())
    return false;
  TSearchKey Key = MakeSearchKey(KeyFields, KeyValues, Options, true);
  UpdateCursorPos();
  if (!FCanBookmark) return ScanLocate(Key);
  std::shared_ptr<Ado::Recordset> Clone = SearchClone();
  bool Found = false;
  try {
    Found = SeekCandidate(*Clone, Key);
    if (!Found) Found = FirstCandidate(*Clone, Key);
    if (Found) MoveToCloneRow(*Clone, 0);
  } catch (...) {
    Clone->Close();
    throw;
  }
  Clone->Close();
  return Found;
}

// Runs Fn with the dataset in dsFilter state and Buffer as the filter buffer, calculated fields
// filled in first. Buffer and state are put back on both ways out, or later field reads would use
// a buffer the caller has freed.
void TMoxAdoTable::WithFilterBuffer(TRecordBuffer Buffer, const std::function<void()>& Fn) {
  TDataSetState Old = SetTempState(dsFilter);
  FFilterBuffer = Buffer;
  try {
    if (CalcFieldsSize() > 0) GetCalcFields(Buffer);
    Fn();
  } catch (...) {
    FFilterBuffer = nullptr;
    RestoreState(Old);
    throw;
  }
  FFilterBuffer = nullptr;
  RestoreState(Old);
}

// Reads values from the first matching row without moving the dataset. The result is false when no
// row matches, the bare value for one result field and an array for several. With options 0, text
// must match whole and with case.
TVariant TMoxAdoTable::Lookup(const std::string& KeyFields, const TVariant& KeyValues,
                              const std::string& ResultFields) {
  TVariant Result(false);
  if (!FCursorOpen || IsEmpty()) return Result;
  TSearchKey Key = MakeSearchKey(KeyFields, KeyValues, 0, false);
  std::vector<std::string> Names = SplitKeyFields(ResultFields);
  if (Trim(ResultFields).empty() || Names.empty()) DatabaseError("ResultFields are not defined");
  std::vector<TField*> Results;
  bool Calculated = false;
  for (const std::string& N : Names) {
    TField* F = FindField(N);
    if (!F) DatabaseError("Invalid field name: " + N);
    // The clone has no column for a field that is not fkData, so one such field sends all results
    // through a record buffer.
    Calculated = Calculated || F->FieldKind() != fkData;
    Results.push_back(F);
  }
  std::shared_ptr<Ado::Recordset> Clone = SearchClone();
  TRecordBuffer B = nullptr;
  std::vector<TVariant> Values;
  // The clone's row into B, read as the dataset reads its own rows.
  auto FetchCloneRow = [&] {
    // FetchRecord reads from FRecordset, so the clone takes its place for the call. It is swapped
    // back also on an exception, or the dataset would be left on a clone about to be closed.
    std::swap(FRecordset, Clone);
    try {
      FetchRecord(false, B);
    } catch (...) {
      std::swap(FRecordset, Clone);
      throw;
    }
    std::swap(FRecordset, Clone);
  };
  try {
    RefreshJetCache();
    bool Found = FirstCandidate(*Clone, Key);
    bool App = AppFilterActive();
    if (Found && (Calculated || App)) {
      B = AllocRecordBuffer();
      // An OnFilterRecord filter passes over the rows the dataset does not show.
      for (;;) {
        FetchCloneRow();
        if (!App || AcceptRecord(B)) break;
        Found = false;
        while (!Found && NextCandidate(*Clone, Key)) Found = Key.Matches(*Clone);
        if (!Found) break;
      }
    }
    if (Found && Calculated) {
      WithFilterBuffer(B, [&] {
        for (TField* F : Results) Values.push_back(F->Value());
      });
    } else if (Found) {
      for (TField* F : Results) {
        TVariant V = FromAdo(Clone->Fields().Item(F->FieldNo() - 1).Value());
        if (V.VarType() == varString && IsGuidField(F)) V = TVariant(GuidBytesToText(V.AsString()));
        if (V.VarType() == varString && FTrimTextFields && IsCriteriaTextType(F->DataType()) &&
            !(F->IsBlob() && F->DataType() != ftMemo && F->DataType() != ftFmtMemo)) {
          std::string S = V.AsString();
          // "ab  " has its last non-blank at 1 and is cut from 2. For all blanks the search gives
          // npos, which plus 1 wraps to 0, and the whole text goes.
          S.erase(S.find_last_not_of(' ') + 1);
          V = TVariant(S);
        }
        Values.push_back(V);
      }
    }
  } catch (...) {
    if (B) FreeRecordBuffer(B);
    Clone->Close();
    throw;
  }
  if (B) FreeRecordBuffer(B);
  Clone->Close();
  if (Values.empty()) return Result;
  if (Values.size() == 1) return Values[0];
  return TVariant(Values);
}

// Only stores the key; FindRecord builds its criteria anew at each call, so the key serves
// repeated steps in either direction.
void TMoxAdoTable::SetFindKey(const std::string& KeyFields, const TVariant& KeyValues,
                              TLocateOptions Options) {
  FFindKeyFields = KeyFields;
  FFindKeyValues = KeyValues;
  FFindOptions = Options;
}

// Restart searches from the first or last row, that row included; otherwise the search starts
// beside the current row. False leaves the dataset where it was.
bool TMoxAdoTable::FindRecord(bool Restart, bool GoForward) {
  if (FFindKeyFields.empty() || FFindKeyValues.IsNull()) return false;
  if (!FCursorOpen || IsEmpty() || !FCanBookmark || AppFilterActive()) return false;
  std::vector<std::string> Names = SplitKeyFields(FFindKeyFields);
  std::vector<TVariant> Values = KeyValueList(FFindKeyValues);
  if (Names.size() != Values.size()) DatabaseError(KeyCountMessage);
  // The search engine takes one column: the first key with a value.
  size_t K = 0;
  while (K < Values.size() && VarToStr(Values[K]).empty()) ++K;
  // For the fields "A;B" with an empty first value and "x", only B is searched. Several fields
  // without a value find nothing, while a single empty key is still searched for.
  if (K == Values.size()) {
    if (Names.size() > 1) return false;
    K = 0;
  }
  TSearchKey Key = MakeSearchKey(Names[K], Values[K], FFindOptions, true);
  UpdateCursorPos();
  std::shared_ptr<Ado::Recordset> Clone = SearchClone();
  bool Found = false;
  auto Direction = GoForward ? Ado::adSearchForward : Ado::adSearchBackward;
  try {
    // Only the dataset's filter goes on the clone, not the key, so the current row stays reachable
    // as a starting point even when it does not match.
    Clone->SetFilter(FRecordset->Filter());
    if (!(Clone->IsBOF() && Clone->IsEOF())) {
      if (Restart && GoForward)
        Clone->MoveFirst();
      else if (Restart)
        Clone->MoveLast();
      else
        Clone->SetBookmark(FRecordset->Bookmark());
      Clone->Find(Key.Criteria, Restart ? 0 : 1, Direction);
      // Case counts as in Locate: rows equal only when folded are passed over.
      while (!Clone->IsEOF() && !Clone->IsBOF() && !Key.Matches(*Clone))
        Clone->Find(Key.Criteria, 1, Direction);
      // A failed Find ends at EOF going forward and at BOF going backward, so both are tested.
      Found = !Clone->IsEOF() && !Clone->IsBOF();
      if (Found) MoveToCloneRow(*Clone, rmExact | rmCenter);
    }
  } catch (...) {
    Clone->Close();
    throw;
  }
  Clone->Close();
  return Found;
}
