// Record buffers, row reading, field values in their text forms, navigation,
// record numbers and counts, bookmarks and the recordset filter.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "db/connection/MoxAdoUtils.h"
#include "db/dataset/MoxAdoTable.h"
#include "db/dataset/MoxBlobStream.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "db/dataset/detail/MoxRecordsetSource.h"
#include "platform/ado/Criteria.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/DebugLog.h"
#include "platform/rtl/SysUtils.h"

using namespace MoxAdoTableAdo;

namespace {

// Strips blanks but no tabs or line ends. A text made up wholly of blanks finds no other character
// and is erased from 0, so it ends empty, which the record lines treat as NULL.
void TrimTrailingBlanks(std::string& S) {
  size_t End = S.find_last_not_of(' ');
  S.erase(End == std::string::npos ? 0 : End + 1);
}

bool IsMemoType(TFieldType T) {
  return T == ftMemo || T == ftFmtMemo;
}

bool IsTextType(TFieldType T) {
  return T == ftString || T == ftFixedChar || T == ftWideString || T == ftGuid;
}

// Does not return, so the getters that call it can narrow the number right after their range test.
[[noreturn]] void OutOfRange(TField* Field, const std::string& Text, int64_t Min, int64_t Max) {
  DatabaseError(Text + " is not a valid value for field '" + Field->DisplayName() +
                "'. The allowed range is " + IntToStr(Min) + " to " + IntToStr(Max));
}

// An integer line: the text as an integer, or a number rounded half to even.
bool LineToInteger(const std::string& Text, int64_t& Value) {
  // Empty text counts as a good 0, so a getter fills its buffer with 0 and reports NULL through
  // its return value.
  if (Text.empty()) {
    Value = 0;
    return true;
  }
  if (TryStrToInt64(Text, Value)) return true;
  double D;
  // The bound lies just under the largest 64-bit integer, about 9.223e18, so the cast below cannot
  // overflow. Under the default rounding mode "2.5" gives 2 and "3.5" gives 4.
  if (TryStrToFloat(Text, D) && std::isfinite(D) && std::fabs(D) < 9.2e18) {
    Value = static_cast<int64_t>(std::nearbyint(D));
    return true;
  }
  return false;
}

}  // namespace

// --- Buffers -------------------------------------------------------------------------------

int TMoxAdoTable::GetRecordSize() const {
  // Covers the header and the calculated fields that follow it directly. The texts of the data
  // fields are reached through the header's FieldValues pointer and are not part of this size.
  return static_cast<int>(sizeof(TMoxRecordHeader)) + CalcFieldsSize();
}

TRecordBuffer TMoxAdoTable::AllocRecordBuffer() {
  return FBuffers.Alloc(GetRecordSize(), FieldDefs().Count());
}

// Accepts a null buffer. The streams must let go first, because ReleaseStreams has them load their
// content while the buffer still exists.
void TMoxAdoTable::FreeRecordBuffer(TRecordBuffer& Buffer) {
  if (!Buffer) return;
  ReleaseStreams(Buffer, true);
  FBuffers.Free(Buffer);
}

// The serial goes with the address because an address alone can be used again by a later
// allocation.
bool TMoxAdoTable::OwnsBuffer(TRecordBuffer Buffer, uint64_t Serial) const {
  return FBuffers.Owns(Buffer, Serial);
}

void TMoxAdoTable::DetachStream(TMoxBlobStream* S) {
  FStreams.erase(S);
  // Pending content made from this stream keeps the version it read; only the
  // stream itself is no longer there to follow the post.
  for (auto& [Buffer, Serial] : FBuffers.Live())
    for (TMoxRecordLine& L : *Header(Buffer)->FieldValues)
      if (L.Pending && L.Pending->Content.Replaces == S) L.Pending->Content.Replaces = nullptr;
}

void TMoxAdoTable::SyncStreamLines() {
  for (TMoxBlobStream* S : FStreams) S->SyncLine();
}

// Clears the stale mark of the other streams open on the same buffer and line, so at most the
// writer still has something to bring to that line at the next SyncStreamLines.
void TMoxAdoTable::StreamWritesLine(TMoxBlobStream* Writer) {
  for (TMoxBlobStream* S : FStreams)
    if (S != Writer && S->FBuffer == Writer->FBuffer && S->FLine == Writer->FLine)
      S->FLineStale = false;
}

// Called before a buffer is refilled or freed. EnsureLoaded has to come first, while the buffer
// still holds the row the stream was opened on; after that the stream either forgets the buffer or
// drops its claim to write the line.
void TMoxAdoTable::ReleaseStreams(TRecordBuffer Buffer, bool Freed) {
  for (TMoxBlobStream* S : FStreams) {
    if (S->FBuffer != Buffer) continue;
    S->EnsureLoaded();
    if (Freed)
      S->ForgetBuffer();
    else
      S->FLineStale = false;  // the line now shows the row as read
  }
}

void TMoxAdoTable::InternalInitRecord(TRecordBuffer Buffer) {
  // Has to run before the lines below are overwritten, as the old values are taken from the
  // current buffer.
  MakeOldValues(CurrentRecordBuffer());
  TMoxRecordHeader* H = Header(Buffer);
  ReleaseStreams(Buffer, false);
  TMoxRecordLines& Lines = *H->FieldValues;
  for (size_t I = 0; I < Lines.size(); ++I) {
    TMoxRecordLine& L = Lines[I];
    L.Modified = false;
    L.Pending.reset();
    TField* F = I < FDefFields.size() ? FDefFields[I] : nullptr;
    // A field's own default expression is put into the source's defaults before ColumnDefault is
    // asked for the text, and marks the line as modified. Columns without one still get their text
    // from ColumnDefault but stay unmodified.
    if (F && !F->DefaultExpression().empty()) {
      L.Modified = true;
      FSource->Defaults()[I] = StripQuotes(F->DefaultExpression());
    }
    L.Text = ColumnDefault(static_cast<int>(I));
  }
  H->BookmarkFlag = bfInserted;
  // Bookmark 0 means no bookmark and record number -1 means no row. InternalSetToRecord then sets
  // FRowIndex to -1 and leaves the cursor alone.
  H->Bookmark = 0;
  H->RecordNumber = -1;
}

// Zeroing also makes each calculated field NULL, since GetFieldData takes a zero byte at the
// field's offset as having no value.
void TMoxAdoTable::ClearCalcFields(TRecordBuffer Buffer) {
  if (CalcFieldsSize() > 0) std::memset(Buffer + sizeof(TMoxRecordHeader), 0, CalcFieldsSize());
}

TBookmarkFlag TMoxAdoTable::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Header(Buffer)->BookmarkFlag);
}

void TMoxAdoTable::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Header(Buffer)->BookmarkFlag = Value;
}

// Picks the buffer that field access works on in the present state; null means there is no row.
// Only the browse states test IsEmpty, because a row being inserted into an empty table does have
// a buffer.
TRecordBuffer TMoxAdoTable::CurrentRecordBuffer() {
  switch (State()) {
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer;
    case dsOldValue:
      return FOldValues ? FOldValues : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
      return ActiveBuffer();
    default:
      return nullptr;
  }
}

// Brings the streams' unsaved writes into the lines first, so a caller does not read a blob line
// older than its stream.
TMoxRecordLines* TMoxAdoTable::CurrentLines() {
  TRecordBuffer B = CurrentRecordBuffer();
  if (!B) return nullptr;
  SyncStreamLines();
  return Header(B)->FieldValues;
}

bool TMoxAdoTable::GetCurrentRecord(TRecordBuffer Buffer) {
  TRecordBuffer B = FCursorOpen && !IsEmpty() ? CurrentRecordBuffer() : nullptr;
  if (!B) return false;
  SyncStreamLines();
  std::memcpy(Buffer, B, GetRecordSize());
  return true;
}

// --- Reading rows ----------------------------------------------------------------------------

Ado::Field& TMoxAdoTable::FieldObject(int Index) const {
  // An index past the cached field objects, or an empty slot among them, falls back to a lookup in
  // the recordset.
  if (Index < static_cast<int>(FFieldObjects.size()) && FFieldObjects[Index])
    return *FFieldObjects[Index];
  return FRecordset->Fields().Item(Index);
}

// The encrypter converts through a pair of properties: setting one and reading the other gives the
// result, and Decode picks the direction. Without an encrypter the text comes back unchanged.
std::string TMoxAdoTable::Encode(const std::string& Text, bool Decode) {
  if (!FEncrypter) return Text;
  std::string Out;
  if (Decode) {
    FEncrypter->SetStrProp("EncodedString", Text);
    FEncrypter->GetStrProp("DecodedString", Out);
  } else {
    FEncrypter->SetStrProp("DecodedString", Text);
    FEncrypter->GetStrProp("EncodedString", Out);
  }
  return Out;
}

// A byte field counts as a GUID when its permitted characters are exactly the GUID set.
// FetchRecord, GetFieldData and SetFieldData all rely on this test, so that the line holds GUID
// text while the field's value is bytes.
bool TMoxAdoTable::IsGuidField(TField* Field) const {
  return (Field->DataType() == ftBytes || Field->DataType() == ftVarBytes) &&
         Field->ValidChars() == FieldChars(GuidChars);
}

// Returns 0 for no bookmark, which callers must test for before going to it. The cursor is not
// moved.
double TMoxAdoTable::BookmarkAsDouble(Ado::Recordset& Rs) {
  if (!FCanBookmark || Rs.IsBOF() || Rs.IsEOF()) return 0;
  try {
    return Rs.Bookmark().AsDouble();
  } catch (const Exception&) {
    // The row gives no bookmark: the buffer has none, the cursor stays.
    DebugLogDropped("reading a row's bookmark");
    return 0;
  }
}

void TMoxAdoTable::GotoRecordsetBookmark(double Value) {
  try {
    FRecordset->SetBookmark(Ado::Variant(Value));
  } catch (const EOleException& E) {
    // A deleted row cannot be stood on, so the position is reset to the start before the error
    // goes on to the caller.
    if (E.ErrorCode() == Ado::DB_E_DELETEDROW) InternalFirst();
    throw;
  }
}

// Fills the buffer from the row the cursor is on. It returns false just when the provider says the
// row is deleted; other read errors turn into empty lines. FRowIndex must already be right, as it
// is stored as the row's number.
bool TMoxAdoTable::FetchRecord(bool UseFieldObjects, TRecordBuffer Buffer) {
  RefreshJetCache();
  Ado::Recordset& Rs = *FRecordset;
  TMoxRecordHeader* H = Header(Buffer);
  ReleaseStreams(Buffer, false);
  H->Bookmark = BookmarkAsDouble(Rs);
  H->RecordNumber = FRowIndex;
  H->BookmarkFlag = bfCurrent;
  TMoxRecordLines& Lines = *H->FieldValues;
  for (size_t I = 0; I < Lines.size(); ++I) {
    TMoxRecordLine& L = Lines[I];
    L.Modified = false;
    L.Pending.reset();
    TField* F = I < FDefFields.size() ? FDefFields[I] : nullptr;
    if (!F) {
      L.Text.clear();
      continue;
    }
    TFieldType Type = F->DataType();
    bool Memo = IsMemoType(Type);
    bool Blob = F->IsBlob();
    // Ordinary fields are read at once. Memos and other blobs are read here only if their cache
    // flag is set; otherwise the line gets the value's size instead of its content.
    bool Read = !Blob || (Memo ? FCacheMemos : FCacheBlobs);
    Ado::Field& AF =
        UseFieldObjects ? FieldObject(static_cast<int>(I)) : Rs.Fields().Item(static_cast<int>(I));
    std::string Text;
    if (Read) {
      Ado::Variant V;
      try {
        V = AF.Value();
      } catch (const EOleException& E) {
        // Only a deleted row ends the read; a value the provider cannot give shows as NULL.
        if (E.ErrorCode() == Ado::DB_E_DELETEDROW) return false;
        DebugLogDropped("reading a value");
        V = Ado::Variant::Null();
      } catch (const Exception&) {
        // A value the provider cannot give shows as NULL.
        DebugLogDropped("reading a value");
        V = Ado::Variant::Null();
      }
      // NULL leaves the text empty, so in the buffer a NULL and an empty string look the same.
      if (V.IsNullOrEmpty()) {
      } else if (Blob) {
        Text = Memo ? V.AsString() : V.TakeBytes();
      } else if (Type == ftDate || Type == ftTime || Type == ftDateTime) {
        try {
          Text = DateTimeToStampText(V.AsDateTime());
        } catch (const Exception&) {
          // A stored date outside the years a time stamp holds shows as NULL.
          DebugLogDropped("converting a date");
          Text.clear();
        }
      } else if (Type == ftBoolean) {
        try {
          Text = V.AsBoolean() ? "True" : "False";
        } catch (const Exception&) {
          // A stored value that is no Boolean shows as its text.
          DebugLogDropped("converting a Boolean");
          Text = V.AsString();
        }
      } else if (V.VarType() == Ado::varDouble) {
        Text = FloatToBufferText(V.AsDouble());
      } else if (V.IsBytes()) {
        Text = V.Bytes();
        if (IsGuidField(F) && Text.size() == 16) Text = GuidBytesToText(Text);
      } else {
        Text = V.AsString();
      }
      // Blanks are trimmed twice when an encrypter is in use: here so that padding after the
      // stored text does not reach the decoder, and again below because the decoded text may end
      // in blanks of its own.
      if (FTrimTextFields && (IsTextType(Type) || Memo)) TrimTrailingBlanks(Text);
      if (FEncoderReady && (IsTextType(Type) || Blob) && !Text.empty()) {
        Text = Encode(Text, true);
        if (FTrimTextFields && (IsTextType(Type) || Memo)) TrimTrailingBlanks(Text);
      }
    } else {
      int64_t Size = 0;
      try {
        Size = AF.ActualSize();
      } catch (const EOleException& E) {
        // Only a deleted row ends the read; a size the provider cannot give is unknown.
        if (E.ErrorCode() == Ado::DB_E_DELETEDROW) return false;
        DebugLogDropped("reading a long value's size");
      } catch (const Exception&) {
        // A size the provider cannot give is unknown.
        DebugLogDropped("reading a long value's size");
      }
      // The size stands in for a long value that was not read: 5120 gives the line "5120", which
      // makes the field test as not NULL. A size of 0 or an unknown one leaves it empty, as for
      // NULL.
      if (Size > 0) Text = IntToStr(Size);
    }
    L.Text = std::move(Text);
  }
  return true;
}

bool TMoxAdoTable::AcceptRecord(TRecordBuffer Buffer) {
  if (!AppFilterActive()) return true;
  // Starts as true, so a handler that does not touch the flag keeps the row.
  bool Accept = true;
  WithFilterBuffer(Buffer, [&] { OnFilterRecord()(this, Accept); });
  return Accept;
}

// --- Field values --------------------------------------------------------------------------------

bool TMoxAdoTable::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer B = FCursorOpen ? CurrentRecordBuffer() : nullptr;
  if (!B) return false;
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    const uint8_t* Calc = B + sizeof(TMoxRecordHeader);
    // A null Buffer asks just whether the field has a value. For calculated fields the byte at the
    // field's offset answers that; for data fields further down, a non-empty line does.
    if (!Buffer) return Calc[Field->Offset()] != 0;
    return Field->ReadCalcValue(Calc, Buffer);
  }
  int Index = Field->FieldNo() - 1;
  TMoxRecordLines& Lines = *Header(B)->FieldValues;
  if (Index < 0 || Index >= static_cast<int>(Lines.size())) return false;
  if (Field->IsBlob()) SyncStreamLines();
  const std::string& Text = Lines[Index].Text;
  if (!Buffer) return !Text.empty();
  bool NotNull = !Text.empty();
  int64_t N = 0;
  switch (Field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      *static_cast<std::string*>(Buffer) = Text;
      // With a buffer, text fields report true even for an empty line and hand back an empty
      // string. The test with a null Buffer above reports false for that same line.
      return true;
    case ftSmallint:
      if (LineToInteger(Text, N)) {
        // Checked before narrowing, so 40000 in a small integer field raises an error instead of
        // wrapping to a negative number.
        if (N < INT16_MIN || N > INT16_MAX) OutOfRange(Field, Text, INT16_MIN, INT16_MAX);
        *static_cast<int16_t*>(Buffer) = static_cast<int16_t>(N);
      }
      return NotNull;
    case ftInteger:
    case ftAutoInc:
      if (LineToInteger(Text, N)) {
        if (N < INT32_MIN || N > INT32_MAX) OutOfRange(Field, Text, INT32_MIN, INT32_MAX);
        *static_cast<int32_t*>(Buffer) = static_cast<int32_t>(N);
      }
      return NotNull;
    case ftLargeint:
      if (LineToInteger(Text, N)) *static_cast<int64_t*>(Buffer) = N;
      return NotNull;
    case ftWord:
      // Words skip LineToInteger, so a fractional text is not rounded here as it is for the other
      // integer types.
      N = Text.empty() ? 0 : StrToInt64(Text);
      if (N < 0 || N > UINT16_MAX) OutOfRange(Field, Text, 0, UINT16_MAX);
      *static_cast<uint16_t*>(Buffer) = static_cast<uint16_t>(N);
      return NotNull;
    case ftBoolean: {
      // Reads the "True" and "False" that FetchRecord and SetFieldData write, and also yes, no and
      // whole numbers: "5" gives 1 and "0" gives 0.
      int16_t V;
      if (Text.empty() || SameText(Text, "false") || SameText(Text, "no"))
        V = 0;
      else if (SameText(Text, "true") || SameText(Text, "yes") || Text == "-1")
        V = 1;
      else if (TryStrToInt64(Text, N))
        V = N != 0;
      else
        return NotNull;
      *static_cast<int16_t*>(Buffer) = V;
      return NotNull;
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      double D = 0;
      if (Text.empty() || TryStrToFloat(Text, D)) *static_cast<double*>(Buffer) = D;
      return NotNull;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TTimeStamp Stamp;
      // The line holds a day number and the milliseconds of the day. Date fields take the first,
      // time fields the second, and date-time fields both as one count: day 1 with 1000 ms gives
      // 86400000 + 1000 = 86401000.
      if (!StampTextToTimeStamp(Text, Stamp)) return false;
      if (Field->DataType() == ftDate)
        *static_cast<int32_t*>(Buffer) = Stamp.Date;
      else if (Field->DataType() == ftTime)
        *static_cast<int32_t*>(Buffer) = Stamp.Time;
      else
        *static_cast<double*>(Buffer) = static_cast<double>(TimeStampToMSecs(Stamp));
      return true;
    }
    case ftBytes:
    case ftVarBytes:
      if (IsGuidField(Field)) {
        if (NotNull) *static_cast<std::string*>(Buffer) = GuidTextToBytes(UpperCase(Text));
      } else {
        *static_cast<std::string*>(Buffer) =
            Field->Size() > 0 ? Text.substr(0, Field->Size()) : Text;
      }
      return NotNull;
    default:
      return false;
  }
}

void TMoxAdoTable::SetFieldData(TField* Field, const void* Buffer) {
  // Turns the native value into the line's text, the reverse of GetFieldData. A null Buffer leaves
  // the text empty, which stores NULL.
  TRecordBuffer B = CurrentRecordBuffer();
  if (!B) return;
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    Field->WriteCalcValue(B + sizeof(TMoxRecordHeader), Buffer);
  } else {
    if (Field->FieldKind() == fkData || Field->FieldKind() == fkInternalCalc)
      Field->Validate(Buffer);
    // A read-only field is left unchanged without an error, and no change event is sent.
    // Validation has already run by then, and since it also runs before the line is touched, a
    // value it refuses leaves the line as it was.
    if (Field->ReadOnly() && State() != dsSetKey) return;
    int Index = Field->FieldNo() - 1;
    TMoxRecordLines& Lines = *Header(B)->FieldValues;
    if (Index < 0 || Index >= static_cast<int>(Lines.size())) return;
    std::string Text;
    if (Buffer) {
      switch (Field->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
          Text = *static_cast<const std::string*>(Buffer);
          break;
        case ftSmallint:
          Text = IntToStr(*static_cast<const int16_t*>(Buffer));
          break;
        case ftInteger:
        case ftAutoInc:
          Text = IntToStr(*static_cast<const int32_t*>(Buffer));
          break;
        case ftLargeint:
          Text = IntToStr(*static_cast<const int64_t*>(Buffer));
          break;
        case ftWord:
          Text = IntToStr(*static_cast<const uint16_t*>(Buffer));
          break;
        case ftBoolean:
          Text = *static_cast<const int16_t*>(Buffer) ? "True" : "False";
          break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
          Text = FloatToBufferText(*static_cast<const double*>(Buffer));
          break;
        case ftDate:
          // The second number is the time of day, so a pure date is written with 0 milliseconds
          // and can be read back by the same stamp parser as a full date-time.
          Text = IntToStr(*static_cast<const int32_t*>(Buffer)) + " 0";
          break;
        case ftTime:
          // A stamp needs a day number even for a pure time. Which one is written depends on
          // whether the database is Jet; GetFieldData ignores it for time fields.
          Text = std::string(IsJet() ? "693594" : "0") + " " +
                 IntToStr(*static_cast<const int32_t*>(Buffer));
          break;
        case ftDateTime: {
          double MSecs = std::round(*static_cast<const double*>(Buffer));
          Text = TimeStampToText(MSecsToTimeStamp(static_cast<int64_t>(MSecs)));
          break;
        }
        case ftBytes:
        case ftVarBytes: {
          const std::string& Bytes = *static_cast<const std::string*>(Buffer);
          if (IsGuidField(Field))
            Text = GuidBytesToText(Bytes);
          else
            Text = Field->Size() > 0 ? Bytes.substr(0, Field->Size()) : Bytes;
          break;
        }
        default:
          break;
      }
    }
    // An open stream on this line must give up its unsaved write, or the next sync could put the
    // older content over the value set here. The pending content is dropped below for the same
    // reason.
    StreamsLoseLine(B, Index);
    Lines[Index].Text = std::move(Text);
    Lines[Index].Modified = true;
    Lines[Index].Pending.reset();
  }
  TDataSetState S = State();
  // Values set while calculating or filtering are not announced as field changes, as they are not
  // edits of the current row.
  if (S != dsCalcFields && S != dsFilter && S != dsNewValue && S != dsInternalCalc)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TMoxAdoTable::StreamsLoseLine(TRecordBuffer Buffer, int Line) {
  for (TMoxBlobStream* S : FStreams)
    if (S->FBuffer == Buffer && S->FLine == Line) S->FLineStale = false;
}

// --- Navigation --------------------------------------------------------------------------------

void TMoxAdoTable::InternalFirst() {
  // -1 means before the first row, so that the next gmNext step makes it 0. A cursor known to be
  // forward-only is not moved at all, since it cannot go back.
  FRowIndex = -1;
  Ado::Recordset& Rs = *FRecordset;
  if ((Rs.IsBOF() && Rs.IsEOF()) || FNoBackward) return;
  try {
    Rs.MoveFirst();
    try {
      // Does two jobs. It leaves the cursor before the first row, so the next MoveNext lands on
      // row 0, and it finds out whether the cursor can move back. If it cannot, the cursor stays
      // on the first row, and GetRecord allows for that.
      Rs.MovePrevious();
    } catch (const Exception&) {
      // A cursor that cannot move back is a forward-only one.
      DebugLogDropped("probing for backward moves");
      FNoBackward = true;
    }
  } catch (const Exception&) {
    // An empty or forward-only recordset has nothing to probe.
    DebugLogDropped("probing for backward moves");
  }
}

void TMoxAdoTable::InternalLast() {
  Ado::Recordset& Rs = *FRecordset;
  if (Rs.IsBOF() && Rs.IsEOF()) {
    FRowIndex = -1;
    return;
  }
  try {
    if (FNoBackward) {
      while (!Rs.IsEOF()) {
        Rs.MoveNext();
        ++FRowIndex;
      }
    } else {
      Rs.MoveLast();
      // Goes one past the last row, so that the next gmPrior step lands on it. With 10 rows
      // FRowIndex becomes 10 here and 9 after that step.
      Rs.MoveNext();
      FRowIndex = Rs.RecordCount();
    }
  } catch (const Exception&) {
    // The last row's number is only a hint for the buffers.
    DebugLogDropped("counting to the last row");
  }
}

TGetResult TMoxAdoTable::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  (void)DoCheck;
  Ado::Recordset& Rs = *FRecordset;
  // Moving off a row the provider is editing would write it: a row being edited
  // stays where it is.
  if (State() == dsEdit && Rs.EditMode() != Ado::adEditNone) return grError;
  // Repeats until a row passes both the group criteria and the OnFilterRecord test. FRowIndex
  // counts the rejected rows too, so it is a position in the recordset, not among the rows shown.
  while (true) {
    switch (GetMode) {
      case gmCurrent:
        if (Rs.IsEOF()) return grEOF;
        if (Rs.IsBOF()) return grBOF;
        break;
      case gmNext:
        // A forward-only cursor at index -1 already stands on the first row; a MoveNext here would
        // skip it.
        if (!(FNoBackward && FRowIndex == -1) && !Rs.IsEOF()) Rs.MoveNext();
        if (Rs.IsEOF()) return grEOF;
        ++FRowIndex;
        break;
      case gmPrior:
        if (FNoBackward) return grBOF;
        if (!Rs.IsBOF()) Rs.MovePrevious();
        if (Rs.IsBOF()) return grBOF;
        --FRowIndex;
        break;
    }
    if (GroupRowShown(Rs)) {
      if (!FetchRecord(true, Buffer)) return grError;
      if (AcceptRecord(Buffer)) return grOK;
    }
    // A current row that is rejected cannot be replaced by a neighbour, and looping again would
    // test the same row for ever.
    if (GetMode == gmCurrent) return grError;
  }
}

void TMoxAdoTable::InternalSetToRecord(TRecordBuffer Buffer) {
  Ado::Recordset& Rs = *FRecordset;
  TMoxRecordHeader* H = Header(Buffer);
  if (Rs.IsBOF() && Rs.IsEOF()) return;
  if (H->BookmarkFlag != bfCurrent && H->BookmarkFlag != bfInserted) return;
  int Old = FRowIndex;
  // Taken over even where the cursor is not moved below, so that FRowIndex follows the buffer in
  // the forward-only and editing cases too.
  FRowIndex = H->RecordNumber;
  if (FNoBackward || State() == dsSetKey) return;
  if (FCanBookmark && H->Bookmark > 0) {
    // Moving the cursor now could make the provider write the row being edited.
    if (State() == dsEdit || State() == dsInsert) return;
    try {
      GotoRecordsetBookmark(H->Bookmark);
    } catch (const Exception& E) {
      std::string Message = E.Message();
      InternalFirst();
      DatabaseError(Message);
    }
    return;
  }
  if (FRowIndex == Old || FRowIndex < 0) return;
  try {
    // Without row tests the move is relative: from row 3 to row 10 it is Move(7). With them it
    // starts from the first row, where the stored number is the offset itself.
    if (RowTestActive()) {
      Rs.MoveFirst();
      Rs.Move(FRowIndex);
    } else {
      Rs.Move(FRowIndex - Old);
    }
  } catch (const Exception&) {
    // A cursor that cannot move by an offset walks from the first row instead.
    DebugLogDropped("moving by an offset");
    Rs.MoveFirst();
    Rs.Move(FRowIndex);
  }
}

// Counts the rows that pass the filters by reading them from the start. With StopAt it returns the
// 1-based number of the row with that bookmark, so a match on the third shown row gives 3; if none
// matches it returns the full count.
int TMoxAdoTable::WalkCount(const std::string* StopAt) {
  TRecordBuffer Spare = AllocRecordBuffer();
  // Browse state keeps GetRecord from refusing to move during an edit. Both ways out restore the
  // state and row index, free the spare buffer and call CursorPosChanged, because the walk has
  // left the cursor on another row.
  TDataSetState Old = SetTempState(dsBrowse);
  int SavedRow = FRowIndex;
  int Count = 0;
  try {
    InternalFirst();
    while (GetRecord(Spare, gmNext, false) == grOK) {
      ++Count;
      if (StopAt && MoxBookmark::Encode(Header(Spare)->Bookmark) == *StopAt) break;
    }
  } catch (...) {
    FRowIndex = SavedRow;
    RestoreState(Old);
    FreeRecordBuffer(Spare);
    CursorPosChanged();
    throw;
  }
  FRowIndex = SavedRow;
  RestoreState(Old);
  FreeRecordBuffer(Spare);
  CursorPosChanged();
  return Count;
}

int TMoxAdoTable::GetRecordCount() {
  if (!FCursorOpen) return -1;
  // Whoever changes the set of rows must call MarkCountDirty, or the old count is served from
  // here. An unknown count of -1 is cached in the same way.
  if (FUseRecordCountCache && !FRecordCountDirty) return FCachedRecordCount;
  int Count = -1;
  Ado::Recordset& Rs = *FRecordset;
  try {
    if (FNoBackward) {
      Count = Rs.RecordCount();
      // Forward-only cursors commonly cannot tell their count, so the same source text is opened
      // again with a static cursor just to ask for it. Schema recordsets have no such text to
      // reopen.
      if (FEnchancedForwardOnly && FTableType != adCmdSchema && !FSourceText.empty()) {
        try {
          Ado::Recordset Second;
          Second.SetCursorLocation(Rs.CursorLocation());
          Second.Open(FSourceText, FDatabase->Connection(), Ado::adOpenStatic, Ado::adLockReadOnly,
                      Ado::adCmdUnknown);
          Count = Second.RecordCount();
          Second.Close();
        } catch (const Exception&) {
          // The count stays unknown; the rows are counted as they are walked.
          DebugLogDropped("counting the rows with a second recordset");
        }
      }
    } else if (FTableType == adCmdSchema) {
      Count = Rs.RecordCount();
    } else if (Rs.IsBOF() && Rs.IsEOF()) {
      Count = 0;
      FRowIndex = -1;
    } else if (RowTestActive()) {
      // The provider's own count would include the rows that the row tests hide.
      Count = WalkCount(nullptr);
    } else {
      Count = Rs.RecordCount();
    }
  } catch (const Exception&) {
    // A recordset that cannot count reports -1, as an unknown count.
    DebugLogDropped("counting the rows");
    Count = -1;
  }
  FCachedRecordCount = Count;
  FRecordCountDirty = false;
  return Count;
}

void TMoxAdoTable::FixRingRecordNumbers() {
  // Rows of the ring are contiguous without an OnFilterRecord filter, so their
  // numbers follow from the active one.
  for (int I = 0; I < BufferedRecords(); ++I) {
    TMoxRecordHeader* H = Header(Buffers(I));
    // If the active record is slot 2 and FRowIndex is 10, slot 0 gets 8 and slot 3 gets 11. Slots
    // without a current row keep their number.
    if (H->BookmarkFlag == bfCurrent) H->RecordNumber = FRowIndex + (I - ActiveRecord());
  }
}

int TMoxAdoTable::GetRecNo() {
  if (!FCursorOpen) return -1;
  // Puts the cursor on the active record first, because the position tests and FRowIndex below
  // must speak of that row.
  UpdateCursorPos();
  if (!FUseGetRecNo) return -1;
  // An index below -1 can come from stepping back after a provider gave -1 as its count, so the
  // number is worked out afresh.
  if (FRowIndex < -1) FRecalcRecNo = true;
  Ado::Recordset& Rs = *FRecordset;
  if (FNoBackward || FTableType == adCmdSchema) return FRowIndex + 1;
  if (Rs.IsBOF()) return -1;
  // Hidden rows make FRowIndex useless as a record number here, so the shown rows are counted up
  // to the active one's bookmark.
  if (RowTestActive()) {
    TRecordBuffer Active = CurrentRecordBuffer();
    if (!Active) return -1;
    std::string Mark = MoxBookmark::Encode(Header(Active)->Bookmark);
    return WalkCount(&Mark);
  }
  if (FRecalcRecNo && !IsEmpty() && State() == dsBrowse) {
    if (FSupportsMask & SupportsBit(adApproxPosition)) {
      // The provider counts from 1 and uses negative values for positions that are not a row,
      // hence the test before it is turned into an index from 0.
      int Pos = Rs.AbsolutePosition();
      if (Pos < 1) DatabaseError("Record position out of range");
      FRowIndex = Pos - 1;
    } else {
      int N = 0;
      double Mark = BookmarkAsDouble(Rs);
      // Counts the rows before this one. From the third row two steps land on rows and the next
      // reaches the start, so N is 2. The cursor must then be brought back, by its bookmark or by
      // moving N rows from the first.
      while (!Rs.IsBOF()) {
        Rs.MovePrevious();
        if (!Rs.IsBOF()) ++N;
      }
      FRowIndex = N;
      if (FCanBookmark && Mark > 0) {
        GotoRecordsetBookmark(Mark);
      } else {
        Rs.MoveFirst();
        Rs.Move(N);
      }
    }
    FixRingRecordNumbers();
    FRecalcRecNo = false;
  }
  return FRowIndex + 1;
}

void TMoxAdoTable::SetRecNo(int Value) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  Ado::Recordset& Rs = *FRecordset;
  if (RowTestActive()) {
    TRecordBuffer Spare = AllocRecordBuffer();
    TDataSetState Old = SetTempState(dsBrowse);
    int Saved = FRowIndex;
    try {
      InternalFirst();
      // Steps over shown rows only, so Value counts what the user sees. Unlike WalkCount it leaves
      // the cursor where the walk ended, as the Resync below builds the buffers around that row.
      for (int I = 0; I < Value; ++I)
        if (GetRecord(Spare, gmNext, false) != grOK) {
          FRowIndex = Saved;
          break;
        }
    } catch (...) {
      RestoreState(Old);
      FreeRecordBuffer(Spare);
      throw;
    }
    RestoreState(Old);
    FreeRecordBuffer(Spare);
  } else {
    // Record numbers start at 1 and row indexes at 0: record 5 has index 4 and is reached by
    // moving 4 rows from the first.
    FRowIndex = Value - 1;
    Rs.MoveFirst();
    Rs.Move(Value - 1);
  }
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

void TMoxAdoTable::InternalRefresh() {
  MarkCountDirty();
  // A new generation marks the row numbers kept with earlier bookmarks as out of date;
  // InternalGotoBookmark compares it.
  ++FRowGeneration;
  if (!FCanResync) return;
  try {
    FRecordset->Resync(Ado::adAffectAll, Ado::adResyncAllValues);
  } catch (const Exception&) {
    // A provider that cannot resync is requeried instead from now on.
    DebugLogDropped("resyncing all rows");
    FCanResync = false;
  }
}

void TMoxAdoTable::ResyncRecordset() {
  MarkCountDirty();
  ++FRowGeneration;
  if (FCanResync) {
    try {
      FRecordset->Resync(Ado::adAffectAll, Ado::adResyncAllValues);
    } catch (const Exception&) {
      // A provider that cannot resync is requeried instead from now on.
      DebugLogDropped("resyncing all rows");
      FCanResync = false;
    }
  }
  try {
    Resync(rmExact | rmCenter);
  } catch (const Exception&) {
    // The buffers cannot find their rows again: the recordset is opened anew.
    DebugLogDropped("resyncing the buffers");
    // Kept before reopening, which starts again from the first row. Moving by the index then
    // returns to the same position, or to the last row if there are now too few: index 7 with 5
    // rows goes to Last.
    int Index = FRowIndex;
    if (State() != dsBrowse) Cancel();
    ReopenRecordset();
    if (Index > 0) {
      if (Index < RecordCount())
        MoveBy(Index);
      else
        Last();
    }
  }
}

// --- Bookmarks -------------------------------------------------------------------------------

void TMoxAdoTable::RecordBookmark(int RecordNumber, const std::string& Bytes) {
  // Keeps the row number together with the generation it was valid in. Recording the same bookmark
  // again replaces the older entry.
  FBookmarkRows[Bytes] = TBookmarkRow{RecordNumber, FRowGeneration};
}

void TMoxAdoTable::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  if (!FCanBookmark) {
    MoxBookmark::Write(0, Data);
    return;
  }
  TMoxRecordHeader* H = Header(Buffer);
  MoxBookmark::Write(H->Bookmark, Data);
  // Each bookmark handed out has to be recorded, here and in GetBookmarkStr, since
  // InternalGotoBookmark refuses one it does not find in the map.
  if (H->Bookmark != 0) RecordBookmark(H->RecordNumber, MoxBookmark::Encode(H->Bookmark));
}

void TMoxAdoTable::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  Header(Buffer)->Bookmark = MoxBookmark::Read(Data);
}

TBookmarkStr TMoxAdoTable::GetBookmarkStr() {
  if (!FCanBookmark) return {};
  try {
    TRecordBuffer B = CurrentRecordBuffer();
    if (!B || Header(B)->Bookmark == 0) return {};
    std::string Bytes = MoxBookmark::Encode(Header(B)->Bookmark);
    RecordBookmark(Header(B)->RecordNumber, Bytes);
    return Bytes;
  } catch (const Exception&) {
    // A row without a bookmark gives an empty one.
    DebugLogDropped("reading the current bookmark");
    return {};
  }
}

void TMoxAdoTable::SetBookmarkStr(const TBookmarkStr& Value) {
  if (!FCursorOpen) DatabaseError("Cannot goto Bookmark - Table is not Active");
  if (Value.empty() || IsEmpty() || !FCanBookmark) return;
  TDataSet::SetBookmarkStr(Value);
}

void TMoxAdoTable::InternalGotoBookmark(const TBookmark& Bookmark) {
  if (!FCursorOpen) DatabaseError("Cannot goto Bookmark - Table is not Active");
  if (Bookmark.empty()) DatabaseError("Invalid Bookmark!");
  Ado::Recordset& Rs = *FRecordset;
  if (Rs.IsBOF() && Rs.IsEOF()) return;
  double Value = MoxBookmark::Decode(Bookmark);
  if (!FCanBookmark || Value == 0) DatabaseError("Bookmarks are not supported!");
  auto It = FBookmarkRows.find(Bookmark);
  if (It == FBookmarkRows.end()) DatabaseError("Invalid Bookmark!");
  try {
    // Set directly and not through GotoRecordsetBookmark, which would send the cursor to the first
    // row on a deleted one.
    Rs.SetBookmark(Ado::Variant(Value));
  } catch (const EOleException& E) {
    // The cursor stays where it was: the error is the caller's to see.
    if (E.ErrorCode() == Ado::DB_E_DELETEDROW) {
      try {
        ResyncRecordset();
      } catch (const Exception&) {
        // The bookmark's own error is the one to report.
        DebugLogDropped("resyncing after a deleted row");
      }
    }
    throw;
  }
  // The stored row number is good while the generation matches. Otherwise the provider's position
  // is used and stored anew, or, if it has none, the old number serves until GetRecNo recalculates
  // it.
  if (It->second.Generation == FRowGeneration) {
    FRowIndex = It->second.RowIndex;
  } else if (FSupportsMask & SupportsBit(adApproxPosition)) {
    FRowIndex = Rs.AbsolutePosition() - 1;
    It->second = TBookmarkRow{FRowIndex, FRowGeneration};
  } else {
    FRowIndex = It->second.RowIndex;
    FRecalcRecNo = true;
  }
}

// Empty bookmarks sort after filled ones and equal each other. Filled ones are compared by their
// numeric value, which need not follow the order of the rows.
int TMoxAdoTable::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark2.empty()) return -1;
  if (Bookmark1.empty()) return 1;
  double A = MoxBookmark::DecodePrefix(Bookmark1), B = MoxBookmark::DecodePrefix(Bookmark2);
  return A < B ? -1 : A > B ? 1 : 0;
}

bool TMoxAdoTable::BookmarkValid(const TBookmark& Bookmark) {
  if (!FCursorOpen || IsEmpty() || !FCanBookmark || Bookmark.empty()) return false;
  int SavedRow = FRowIndex;
  // The test is a real move of the cursor. CursorPosChanged follows on both paths, so that the
  // dataset puts the cursor back on its active record before it relies on it again.
  try {
    InternalGotoBookmark(Bookmark);
    CursorPosChanged();
    return true;
  } catch (const Exception&) {
    // A bookmark that no longer finds its row leaves the dataset where it was.
    DebugLogDropped("going to a bookmark");
    FRowIndex = SavedRow;
    CursorPosChanged();
    return false;
  }
}

// --- Filter --------------------------------------------------------------------------------------

std::string TMoxAdoTable::RecordsetFilterText() const {
  // The user's text is left out when filtering is off or a record group is chosen, but the master
  // criteria are added in every case.
  std::string Text = !Filtered() || FFilterType >= adFilterPendingRecords ? "" : Filter();
  return WithMasterCriteria(Text);
}

void TMoxAdoTable::PutRecordsetFilter(Ado::Recordset& Rs) {
  std::string Text = RecordsetFilterText();
  if (!RecordGroupInForce()) {
    // A text the recordset refuses leaves its filter as it was.
    Rs.SetFilter(Text.empty() ? Ado::Variant(0) : Ado::Variant(Text));
    FGroupMasterCriteria.reset();
    return;
  }
  // A recordset takes either a criteria text or a record group, not both. With a group in force
  // the text is therefore parsed and bound to column indexes here, and GroupRowShown tests it row
  // by row.
  std::shared_ptr<Ado::Criteria> Master;
  if (!Text.empty()) {
    Master = std::make_shared<Ado::Criteria>(Ado::Criteria::Parse(Text));
    Ado::Fields& Cols = Rs.Fields();
    Master->Bind([&](const std::string& Name) {
      for (int I = 0; I < Cols.Count(); ++I)
        if (SameText(Cols.Item(I).Name(), Name)) return I;
      return -1;
    });
  }
  // Comes after parsing and binding, and before the member is replaced. An error at any of these
  // steps leaves the previous criteria in place.
  Rs.SetFilter(Ado::Variant(FilterGroupToAdo(FFilterType)));
  FGroupMasterCriteria = std::move(Master);
}

bool TMoxAdoTable::GroupRowShown(Ado::Recordset& Rs) const {
  if (!FGroupMasterCriteria) return true;
  return FGroupMasterCriteria->Matches([&](int Col) { return Rs.Fields().Item(Col).Value(); });
}

void TMoxAdoTable::ApplyRecordsetFilter() {
  CheckBrowseMode();
  PutRecordsetFilter(*FRecordset);
  // The filter changes which rows exist for the dataset, so the cached count and the row numbers
  // of earlier bookmarks both lose their validity before First reads again.
  MarkCountDirty();
  ++FRowGeneration;
  ClearBuffers();
  First();
}

void TMoxAdoTable::SetFilterText(const std::string& Value) {
  std::string Old = Filter();
  TFilterType OldType = FFilterType;
  TDataSet::SetFilterText(Value);
  // The type follows the text even while filtering is off; RecordsetFilterText leaves the text out
  // until Filtered is true.
  FFilterType = Value.empty() ? adFilterNone : adFilterSQL;
  if (!Active()) return;
  try {
    // If the recordset refuses the text, the old text and type are put back and the error goes on,
    // so the properties match the filter still in force.
    ApplyRecordsetFilter();
  } catch (...) {
    TDataSet::SetFilterText(Old);
    FFilterType = OldType;
    throw;
  }
}

void TMoxAdoTable::SetFiltered(bool Value) {
  bool Old = Filtered();
  TFilterType OldType = FFilterType;
  TDataSet::SetFiltered(Value);
  if (Value) {
    // Filter text takes precedence over a handler when both are present. With neither, the type
    // stays as it was.
    if (!Filter().empty())
      FFilterType = adFilterSQL;
    else if (OnFilterRecord())
      FFilterType = adFilterApp;
  }
  if (!Active()) return;
  try {
    ApplyRecordsetFilter();
    if (!Value) FFilterType = adFilterNone;
  } catch (...) {
    TDataSet::SetFiltered(Old);
    FFilterType = OldType;
    throw;
  }
}

void TMoxAdoTable::SetFilterType(TFilterType Value) {
  // Filtering by handler without a handler is treated as no filter.
  if (Value == adFilterApp && !OnFilterRecord()) Value = adFilterNone;
  FFilterType = Value;
  // Relies on the order of the enumeration: adFilterPendingRecords and whatever follows it are
  // record groups.
  bool Group = Value >= adFilterPendingRecords;
  if (!Active()) {
    if (Value == adFilterNone)
      TDataSet::SetFiltered(false);
    else if (!Group)
      TDataSet::SetFiltered(true);
    else
      TDataSet::SetFilterText("");
    return;
  }
  if (Value == adFilterNone) {
    SetFiltered(false);
  } else if (!Group) {
    SetFiltered(true);
  } else {
    CheckBrowseMode();
    // Uses the base setter, as this class's own SetFilterText would reset FFilterType to
    // adFilterNone for an empty text and apply the filter at once.
    TDataSet::SetFilterText("");
    // In force before it is put, so that the master criteria go with it.
    bool WasFiltered = Filtered();
    if (!WasFiltered) TDataSet::SetFiltered(true);
    try {
      PutRecordsetFilter(*FRecordset);
    } catch (...) {
      if (!WasFiltered) TDataSet::SetFiltered(false);
      throw;
    }
    MarkCountDirty();
    ++FRowGeneration;
    ClearBuffers();
    First();
  }
}

void TMoxAdoTable::SetOnFilterRecord(TFilterRecordEvent Value) {
  TDataSet::SetOnFilterRecord(std::move(Value));
  // A new handler changes which rows pass, so an open, filtered dataset is reopened. Otherwise no
  // rows have been tested by it and nothing needs reading again.
  if (Active() && Filtered()) {
    MarkCountDirty();
    ++FRowGeneration;
    ReopenRecordset();
  }
}
