/*
 * Converts between the typed values callers ask for and the one native form a field type has in
 * its dataset's records. Reads go through GetData and writes through SetData, both passing the
 * dataset a buffer whose C++ type follows from NativeKindOf; blob fields move their content
 * through dataset streams instead. The base class refuses the plain conversions and subclasses
 * override those they support. GetData answers false for null, which the typed getters turn into
 * zero, false or empty text and GetAsVariant into Null. Writing needs a dataset in a write state.
 */
#include "platform/db/Field.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/db/DataSet.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

TFieldChars FieldChars(std::string_view Chars) {
  TFieldChars r;
  // The cast matters where char is signed: a byte above 127 would otherwise become a negative
  // number and, as a bitset position, an index far out of range.
  for (char c : Chars) r.set(static_cast<unsigned char>(c));
  return r;
}

TFieldChars AllFieldChars() {
  return TFieldChars().set();
}

// Fixes the C++ type behind the untyped buffers of GetData and SetData: std::string for nkString,
// a number of exactly the kind's width for the others. Blob, memo, graphic and unknown types get
// nkNone, whose size is 0, so they have no value that can be copied this way.
TNativeKind NativeKindOf(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      return nkString;
    case ftSmallint:
      return nkInt16;
    case ftWord:
      return nkUInt16;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return nkInt32;
    case ftLargeint:
      return nkInt64;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return nkDouble;
    case ftBoolean:
      return nkBool16;
    default:
      return nkNone;
  }
}

namespace {
size_t NativeSize(TNativeKind Kind) {
  switch (Kind) {
    case nkInt16:
    case nkUInt16:
    case nkBool16:
      return 2;
    case nkInt32:
      return 4;
    case nkInt64:
    case nkDouble:
      return 8;
    default:
      return 0;
  }
}

// Out of line: inlined where the buffer is a number, the string branch that the
// field's kind rules out makes GCC report a write past the number.
[[gnu::noinline]] void CopyString(void* Dst, const void* Src) {
  *static_cast<std::string*>(Dst) = *static_cast<const std::string*>(Src);
}

// Both buffers must match Kind. Strings need a real assignment, because copying the bytes of a
// std::string would leave two objects owning one block of memory.
void CopyNative(TNativeKind Kind, void* Dst, const void* Src) {
  if (Kind == nkString)
    CopyString(Dst, Src);
  else
    std::memcpy(Dst, Src, NativeSize(Kind));
}
}  // namespace

namespace {
// One text per class of equal variants: numbers (dates included) by value,
// Booleans, texts, and arrays element by element.
std::string LookupKey(const TVariant& V) {
  switch (V.VarType()) {
    case varEmpty:
    case varNull:
      return "z";
    case varBoolean:
      return V.AsBoolean() ? "b1" : "b0";
    case varString:
      return "s" + V.AsString();
    case varArray: {
      // Each element's key is prefixed with its length so that neighbours can't run together: the
      // arrays (x, y) and (xsy) would both give asxsy, but become a2:sx2:sy and a4:sxsy.
      std::string k = "a";
      for (const TVariant& e : V.Elements()) {
        std::string part = LookupKey(e);
        k += IntToStr(static_cast<int64_t>(part.size())) + ":" + part;
      }
      return k;
    }
    default: {
      // Integers, floats, currency and dates all become a double, so an integer 5 finds an entry
      // stored under 5.0. The letter in front keeps the kinds apart: text 5 gives s5 and never
      // meets the number.
      double d = V.AsFloat();
      if (d == 0) d = 0;  // -0 and 0 are one key
      std::string k(sizeof d, '\0');
      std::memcpy(k.data(), &d, sizeof d);
      return "n" + k;
    }
  }
}
}  // namespace

void TLookupList::Add(const TVariant& Key, const TVariant& Value) {
  FItems.emplace(LookupKey(Key), Value);
}

TVariant TLookupList::ValueOfKey(const TVariant& Key) const {
  // A null key finds nothing, even if a row with a null key was added to the list.
  if (Key.IsNull()) return TVariant::Null();
  auto it = FItems.find(LookupKey(Key));
  return it == FItems.end() ? TVariant::Null() : it->second;
}

// --- TField --------------------------------------------------------------------------

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField() {
  // Takes the field out of the dataset's list, which would otherwise keep a pointer to a destroyed
  // object.
  if (FDataSet) FDataSet->RemoveField(this);
}

// Forgets the lookup dataset when it is being destroyed. This relies on the FreeNotification
// request made in SetLookupDataSet; the cached list is marked stale because its source is gone.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FLookupDataSet) {
    FLookupDataSet = nullptr;
    FLookupListValid = false;
  }
}

// Moves the field between datasets. The old one must be closed, and the new one is asked first: if
// AddField raises, the field is still listed in its old dataset and FDataSet is unchanged.
void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (Value) Value->AddField(this);
  if (FDataSet) FDataSet->RemoveField(this);
  FDataSet = Value;
}

void TField::SetFieldName(const std::string& Value) {
  if (FDataSet) {
    FDataSet->CheckInactive();
    TField* other = FDataSet->FindField(Value);
    // Finding this very field is no clash, so setting its present name again passes.
    if (other && other != this) DatabaseError("Duplicate field name '" + Value + "'");
  }
  FFieldName = Value;
}

const std::string& TField::DisplayName() const {
  return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
}

void TField::SetSize(int Value) {
  // DataSize depends on FSize, and the calculated-value area is read and written by it, so the
  // size must not change while the dataset is open.
  if (FDataSet) FDataSet->CheckInactive();
  FSize = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
  if (FDataSet) FDataSet->CheckInactive();
  FFieldKind = Value;
}

// For strings, four bytes of length plus room for at least one character: a size of 20 gives 24, a
// size of 0 gives 5. The null flag is not counted; ReadCalcValue and WriteCalcValue add one byte
// for it.
int TField::DataSize() const {
  TNativeKind k = NativeKind();
  if (k == nkString) return 4 + std::max(FSize, 1);
  return static_cast<int>(NativeSize(k));
}

int TField::DisplayWidth() const {
  return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth();
}

bool TField::CanModify() {
  // A field numbered 0 or below can't be modified, whatever the dataset itself allows.
  if (FReadOnly || !FDataSet || FFieldNo <= 0) return false;
  return FDataSet->CanModify();
}

// Keeps the destruction notice in step with the pointer: withdrawn from the old dataset, requested
// from the new one, so that Notification can clear it. The cached list belongs to the old dataset
// and is reloaded at its next use.
void TField::SetLookupDataSet(TDataSet* Value) {
  if (FLookupDataSet == Value) return;
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = Value;
  if (Value) FreeNotification(Value);
  FLookupListValid = false;
}

// Drops the list even when Value is unchanged, so setting it again forces a reload at the next
// lookup.
void TField::SetLookupCache(bool Value) {
  FLookupCache = Value;
  FLookupList.Clear();
  FLookupListValid = false;
}

// Loads the lookup cache by walking the whole lookup dataset, storing the result field under the
// key fields of each row. A closed dataset is opened for the walk and closed after it; an open one
// returns to the row it was on.
void TField::RefreshLookupList() {
  FLookupList.Clear();
  // Stays false until the walk has finished, so a load that raises halfway is repeated at the next
  // lookup instead of leaving a partial list in use.
  FLookupListValid = false;
  TDataSet* ld = FLookupDataSet;
  if (!ld) return;
  bool wasActive = ld->Active();
  if (!wasActive) ld->Open();
  // Keeps bound controls from following each step of the walk. The call has to be balanced on the
  // error path too, which is why EnableControls appears twice.
  ld->DisableControls();
  TBookmark mark = ld->Bookmark();
  try {
    ld->First();
    while (!ld->Eof()) {
      FLookupList.Add(ld->FieldValues(FLookupKeyFields), ld->FieldValues(FLookupResultField));
      ld->Next();
    }
    if (!mark.empty()) ld->GotoBookmark(mark);
  } catch (...) {
    ld->EnableControls();
    throw;
  }
  ld->EnableControls();
  if (!wasActive) ld->Close();
  FLookupListValid = true;
}

// Sets the field from the row of the lookup dataset whose key matches this row's FKeyFields. A
// null key, an unknown key or no lookup dataset gives Null. With the cache on, a closed lookup
// dataset is opened to fill the list; without it, the dataset has to be open already or the value
// is Null.
void TField::CalcLookupValue() {
  TVariant key = FDataSet->FieldValues(FKeyFields);
  TVariant v = TVariant::Null();
  if (!key.IsNull()) {
    if (FLookupCache) {
      if (!FLookupListValid) RefreshLookupList();
      v = FLookupList.ValueOfKey(key);
    } else if (FLookupDataSet && FLookupDataSet->Active()) {
      v = FLookupDataSet->Lookup(FLookupKeyFields, key, FLookupResultField);
    }
  }
  SetValue(v);
}

bool TField::IsNull() {
  // Passing no buffer asks only whether there is a value; nothing is copied.
  return !GetData(nullptr);
}

// Fills Buffer, which must have the type of NativeKind, and answers false for null without a value
// being delivered. All typed getters that read native values depend on that answer.
bool TField::GetData(void* Buffer) {
  if (!FDataSet) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  // While OnValidate runs, reads see the value being checked rather than the one in the record, so
  // a handler can use the ordinary getters. A missing validate buffer stands for a proposed null.
  if (FValidating) {
    if (!FValidateBuffer) return false;
    if (Buffer) CopyNative(NativeKind(), Buffer, FValidateBuffer);
    return true;
  }
  return FDataSet->GetFieldData(this, Buffer);
}

// The single gate for native writes: it insists on a dataset in a write state before handing the
// buffer on. The typed setters do their range checks before they get here.
void TField::SetData(const void* Buffer) {
  if (!FDataSet) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  if (!IsWriteState(FDataSet->State())) DatabaseError("Dataset not in edit or insert mode");
  FDataSet->SetFieldData(this, Buffer);
}

// Runs OnValidate with GetData redirected to Buffer. A handler rejects the value by raising; the
// redirection is undone first on that path as well, otherwise later reads would use a buffer that
// may no longer exist.
void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  FValidating = true;
  FValidateBuffer = Buffer;
  try {
    OnValidate(this);
  } catch (...) {
    FValidating = false;
    FValidateBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValidateBuffer = nullptr;
}

// Reads a slot laid out by WriteCalcValue: byte 0 is the flag for having a value, and a number
// follows from byte 1. A string has its length in bytes 1 to 4 and its text from byte 5.
bool TField::ReadCalcValue(const uint8_t* CalcArea, void* Buffer) const {
  const uint8_t* p = CalcArea + FOffset;
  if (p[0] == 0) return false;
  if (!Buffer) return true;
  if (NativeKind() == nkString) {
    uint32_t n;
    std::memcpy(&n, p + 1, 4);
    // Caps the stored length at the field's room, so a bad length can't make the read run past the
    // slot: with size 20 at most 20 characters are taken.
    n = std::min<uint32_t>(n, static_cast<uint32_t>(DataSize() - 4));
    static_cast<std::string*>(Buffer)->assign(reinterpret_cast<const char*>(p + 5), n);
  } else {
    std::memcpy(Buffer, p + 1, NativeSize(NativeKind()));
  }
  return true;
}

// Writes a slot for ReadCalcValue. The whole slot is cleared first, 25 bytes for a string of size
// 20, which makes it null and leaves no remains of a longer earlier text.
void TField::WriteCalcValue(uint8_t* CalcArea, const void* Buffer) const {
  uint8_t* p = CalcArea + FOffset;
  std::memset(p, 0, static_cast<size_t>(DataSize()) + 1);
  if (!Buffer) return;
  p[0] = 1;
  if (NativeKind() == nkString) {
    const std::string& s = *static_cast<const std::string*>(Buffer);
    // Text longer than the field is cut to fit: 30 characters in a field of size 20 store a length
    // of 20 and the first 20 characters.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), DataSize() - 4));
    std::memcpy(p + 1, &n, 4);
    std::memcpy(p + 5, s.data(), n);
  } else {
    std::memcpy(p + 1, Buffer, NativeSize(NativeKind()));
  }
}

// A handler in OnGetText replaces GetText completely and starts from empty text; Display tells it
// whether the text is for showing or for editing.
std::string TField::GetDisplayOrEditText(bool Display) {
  std::string t;
  if (OnGetText)
    OnGetText(this, t, Display);
  else
    GetText(t, Display);
  return t;
}

void TField::SetText(const std::string& Value) {
  if (OnSetText)
    OnSetText(this, Value);
  else
    SetAsString(Value);
}

void TField::GetText(std::string& Text, bool) {
  Text = GetAsString();
}

// Reads the field as another state sees it, by switching the dataset's state for the length of one
// GetAsVariant call. The saved state is restored even when the read raises, or the dataset would
// stay in the temporary one.
TVariant TField::ValueInState(TDataSetState State) {
  if (!FDataSet) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  TDataSetState saved = FDataSet->SetTempState(State);
  TVariant v;
  try {
    v = GetAsVariant();
  } catch (...) {
    FDataSet->RestoreState(saved);
    throw;
  }
  FDataSet->RestoreState(saved);
  return v;
}

TVariant TField::OldValue() {
  return ValueInState(dsOldValue);
}
TVariant TField::NewValue() {
  return ValueInState(dsNewValue);
}
TVariant TField::CurValue() {
  return ValueInState(dsCurValue);
}

void TField::AccessError(const char* TypeName) const {
  DatabaseError("Cannot access field '" + DisplayName() + "' as type " + TypeName);
}

void TField::RangeError(double Value, double Min, double Max) const {
  DatabaseError(FloatToStr(Value) + " is not a valid value for field '" + DisplayName() +
                "'. The allowed range is " + FloatToStr(Min) + " to " + FloatToStr(Max));
}

void TField::RangeError(int64_t Value, int64_t Min, int64_t Max) const {
  DatabaseError(IntToStr(Value) + " is not a valid value for field '" + DisplayName() +
                "'. The allowed range is " + IntToStr(Min) + " to " + IntToStr(Max));
}

void TField::ConvertError(const std::string& Text, const char* What) const {
  // Raises EConvertError, not the EDatabaseError of the access and range errors, so callers that
  // catch only one kind miss the other.
  throw EConvertError("'" + Text + "' is not a valid " + What + " value for field '" +
                      DisplayName() + "'");
}

// From here on, the defaults for conversions a subclass doesn't support. The getters need no
// return statement because AccessError always raises.
std::string TField::GetAsString() {
  AccessError("String");
}
void TField::SetAsStringValue(const std::string&) {
  AccessError("String");
}
int TField::GetAsInteger() {
  AccessError("Integer");
}
void TField::SetAsIntegerValue(int) {
  AccessError("Integer");
}
int64_t TField::GetAsLargeInt() {
  AccessError("Largeint");
}
void TField::SetAsLargeIntValue(int64_t) {
  AccessError("Largeint");
}
double TField::GetAsFloat() {
  AccessError("Float");
}
void TField::SetAsFloatValue(double) {
  AccessError("Float");
}
bool TField::GetAsBoolean() {
  AccessError("Boolean");
}
void TField::SetAsBooleanValue(bool) {
  AccessError("Boolean");
}
TDateTime TField::GetAsDateTime() {
  AccessError("DateTime");
}
void TField::SetAsDateTimeValue(TDateTime) {
  AccessError("DateTime");
}
TVariant TField::GetAsVariant() {
  AccessError("Variant");
}

// Routes a variant to the typed setter for its kind, so the subclass's conversions and range
// checks apply. Null and empty clear the field, currency travels as a double, and an array is
// refused because a field holds one value.
void TField::SetAsVariantValue(const TVariant& Value) {
  switch (Value.VarType()) {
    case varEmpty:
    case varNull:
      Clear();
      break;
    case varBoolean:
      SetAsBooleanValue(Value.AsBoolean());
      break;
    case varInt64:
      SetAsLargeIntValue(Value.AsInt64());
      break;
    case varDouble:
    case varCurrency:
      SetAsFloatValue(Value.AsFloat());
      break;
    case varDate:
      SetAsDateTimeValue(Value.AsDateTime());
      break;
    case varString:
      SetAsStringValue(Value.AsString());
      break;
    case varArray:
      AccessError("Array");
  }
}

// --- TStringField ----------------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
  SetSize(Type == ftGuid ? 38 : 20);
}

// Null and empty text look the same here; GetAsVariant tells them apart.
std::string TStringField::GetAsString() {
  std::string s;
  return GetData(&s) ? s : std::string();
}

void TStringField::SetAsStringValue(const std::string& Value) {
  SetData(&Value);
}

int64_t TStringField::GetAsLargeInt() {
  std::string s = Trim(GetAsString());
  // Null, empty and blank text count as 0 instead of failing; only text that is present but isn't
  // a number raises.
  if (s.empty()) return 0;
  int64_t v;
  if (!TryStrToInt64(s, v)) ConvertError(s, "integer");
  return v;
}

int TStringField::GetAsInteger() {
  int64_t v = GetAsLargeInt();
  // Parsing is done in 64 bits, so 3000000000 is read correctly and then refused for exceeding
  // 2147483647 instead of wrapping to a negative number.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    RangeError(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int>(v);
}

double TStringField::GetAsFloat() {
  std::string s = Trim(GetAsString());
  if (s.empty()) return 0;
  double v;
  if (!TryStrToFloat(s, v)) ConvertError(s, "floating point");
  return v;
}

bool TStringField::GetAsBoolean() {
  std::string s = GetAsString();
  if (s.empty()) return false;
  // The first letter alone decides: Yes and true give true, no and F give false. Other text, such
  // as 1, raises, while null and empty text give false.
  switch (s[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return false;
    default:
      ConvertError(s, "boolean");
  }
}

TDateTime TStringField::GetAsDateTime() {
  std::string s = Trim(GetAsString());
  if (s.empty()) return 0;
  TDateTime v;
  if (!TryStrToDateTime(s, v)) ConvertError(s, "date and time");
  return v;
}

TVariant TStringField::GetAsVariant() {
  std::string s;
  return GetData(&s) ? TVariant(s) : TVariant::Null();
}

void TStringField::SetAsLargeIntValue(int64_t Value) {
  SetAsStringValue(IntToStr(Value));
}
void TStringField::SetAsFloatValue(double Value) {
  SetAsStringValue(FloatToStr(Value));
}
void TStringField::SetAsBooleanValue(bool Value) {
  SetAsStringValue(Value ? "True" : "False");
}
void TStringField::SetAsDateTimeValue(TDateTime Value) {
  SetAsStringValue(DateTimeToStr(Value));
}

// --- TIntegerField -------------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type) : TNumericField(AOwner) {
  SetDataType(Type);
  SetValidChars(FieldChars("+-0123456789"));
  // FLow and FHigh are what the native type can hold, checked on each write apart from the
  // optional FMinValue and FMaxValue. Integer and AutoInc fields share the 32-bit default.
  switch (Type) {
    case ftSmallint:
      FLow = std::numeric_limits<int16_t>::min();
      FHigh = std::numeric_limits<int16_t>::max();
      break;
    case ftWord:
      FLow = 0;
      FHigh = std::numeric_limits<uint16_t>::max();
      break;
    case ftLargeint:
      FLow = std::numeric_limits<int64_t>::min();
      FHigh = std::numeric_limits<int64_t>::max();
      break;
    default:
      FLow = std::numeric_limits<int32_t>::min();
      FHigh = std::numeric_limits<int32_t>::max();
      break;
  }
}

// Reads the value at its own width and then widens it. The buffer must have exactly the native
// size, since the dataset fills only that many bytes. Widening from the right type also keeps the
// sign: the bits FFFF become -1 in a Smallint field and 65535 in a Word field. On null it answers
// false and leaves Value alone.
bool TIntegerField::GetNative(int64_t& Value) {
  switch (NativeKind()) {
    case nkInt16: {
      int16_t v = 0;
      if (!GetData(&v)) return false;
      Value = v;
      return true;
    }
    case nkUInt16: {
      uint16_t v = 0;
      if (!GetData(&v)) return false;
      Value = v;
      return true;
    }
    case nkInt32: {
      int32_t v = 0;
      if (!GetData(&v)) return false;
      Value = v;
      return true;
    }
    default: {
      int64_t v = 0;
      if (!GetData(&v)) return false;
      Value = v;
      return true;
    }
  }
}

int64_t TIntegerField::GetAsLargeInt() {
  int64_t v = 0;
  return GetNative(v) ? v : 0;
}

int TIntegerField::GetAsInteger() {
  int64_t v = GetAsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    RangeError(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int>(v);
}

void TIntegerField::SetAsLargeIntValue(int64_t Value) {
  // This check makes the narrowing casts below lossless: 40000 in a Smallint field is refused
  // against 32767 rather than stored as a negative number.
  if (Value < FLow || Value > FHigh) RangeError(Value, FLow, FHigh);
  // Both limits at 0 mean that no limits are set. With 0 and 10, the value 10 passes and 11
  // raises.
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(Value, FMinValue, FMaxValue);
  switch (NativeKind()) {
    case nkInt16: {
      int16_t v = static_cast<int16_t>(Value);
      SetData(&v);
      break;
    }
    case nkUInt16: {
      uint16_t v = static_cast<uint16_t>(Value);
      SetData(&v);
      break;
    }
    case nkInt32: {
      int32_t v = static_cast<int32_t>(Value);
      SetData(&v);
      break;
    }
    default:
      SetData(&Value);
      break;
  }
}

void TIntegerField::SetAsFloatValue(double Value) {
  // Rounds in the current floating-point mode, by default halves to the even neighbour: 2.5 gives
  // 2 and 3.5 gives 4.
  double r = std::nearbyint(Value);
  // The bound is 2 to the power 63. It is one more than the largest int64_t, hence >= above but <
  // below, where the bound itself still fits. Converting a double outside this range, or a NaN,
  // would be undefined behaviour.
  if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
    RangeError(Value, static_cast<double>(FLow), static_cast<double>(FHigh));
  SetAsLargeIntValue(static_cast<int64_t>(r));
}

std::string TIntegerField::GetAsString() {
  int64_t v = 0;
  return GetNative(v) ? IntToStr(v) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& Value) {
  std::string s = Trim(Value);
  // Blank text makes the field null, not 0. Other text goes through SetAsLargeIntValue and so
  // meets the same limits as a number.
  if (s.empty()) {
    Clear();
    return;
  }
  int64_t v;
  if (!TryStrToInt64(s, v)) ConvertError(Value, "integer");
  SetAsLargeIntValue(v);
}

TVariant TIntegerField::GetAsVariant() {
  int64_t v = 0;
  return GetNative(v) ? TVariant(v) : TVariant::Null();
}

void TIntegerField::SetAsVariantValue(const TVariant& Value) {
  // A Boolean is stored as 1 or 0 here, since the base class would pass it to SetAsBooleanValue
  // instead.
  if (Value.VarType() == varBoolean)
    SetAsLargeIntValue(Value.AsBoolean() ? 1 : 0);
  else
    TField::SetAsVariantValue(Value);
}

void TIntegerField::GetText(std::string& Text, bool) {
  Text = GetAsString();
}

// --- TFloatField ------------------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner, TFieldType Type) : TNumericField(AOwner) {
  SetDataType(Type);
  FCurrency = Type == ftCurrency;
  TFieldChars chars = FieldChars("+-0123456789Ee");
  // The separator is read once, at construction; a later change of the format settings doesn't
  // alter the characters this set allows.
  chars.set(static_cast<unsigned char>(FormatSettings().DecimalSeparator));
  SetValidChars(chars);
}

double TFloatField::GetAsFloat() {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloatValue(double Value) {
  // Has to come before the limits: a NaN compares false with both of them and would pass as being
  // in range.
  if (!std::isfinite(Value)) ConvertError(FloatToStr(Value), "floating point");
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(Value, FMinValue, FMaxValue);
  SetData(&Value);
}

int64_t TFloatField::GetAsLargeInt() {
  double r = std::nearbyint(GetAsFloat());
  // Here too the upper bound doesn't fit an int64_t, so reaching it is already an error.
  if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
    RangeError(r, -9.2233720368547758e18, 9.2233720368547758e18);
  return static_cast<int64_t>(r);
}

int TFloatField::GetAsInteger() {
  // The range is checked after rounding: 2147483647.4 becomes 2147483647 and passes, while
  // 2147483647.5 rounds up, in the default mode, and raises.
  double r = std::nearbyint(GetAsFloat());
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
    RangeError(r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int>(r);
}

std::string TFloatField::GetAsString() {
  double v = 0;
  return GetData(&v) ? FloatToStr(v) : std::string();
}

void TFloatField::SetAsStringValue(const std::string& Value) {
  std::string s = Trim(Value);
  if (s.empty()) {
    Clear();
    return;
  }
  double v;
  if (!TryStrToFloat(s, v)) ConvertError(Value, "floating point");
  SetAsFloatValue(v);
}

TVariant TFloatField::GetAsVariant() {
  double v = 0;
  if (!GetData(&v)) return TVariant::Null();
  // Currency fields keep their kind in the variant, so the receiver can tell an amount from a
  // plain float.
  return DataType() == ftCurrency ? TVariant::FromCurrency(v) : TVariant(v);
}

void TFloatField::SetAsVariantValue(const TVariant& Value) {
  // The base class clears on null, parses text and refuses arrays. All other kinds are taken by
  // their numeric value, so an integer 3 is stored as 3.0.
  if (Value.IsNull() || Value.VarType() == varString || Value.IsArray())
    TField::SetAsVariantValue(Value);
  else
    SetAsFloatValue(Value.AsFloat());
}

// Only display text of a currency field is rounded to two decimals. The edit text keeps the value
// as FloatToStr gives it, so 1.234 isn't shortened just by being opened for editing.
void TFloatField::GetText(std::string& Text, bool DisplayText) {
  double v = 0;
  if (!GetData(&v))
    Text.clear();
  else if (FCurrency && DisplayText)
    Text = FloatToStrFixed(v, 2, true);
  else
    Text = FloatToStr(v);
}

// --- TBooleanField -------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBoolean);
}

// Splits the texts at the first semicolon: Yes;No gives Yes for true and No for false. Without a
// semicolon the whole value is the true text and the false text is empty.
void TBooleanField::SetDisplayValues(const std::string& Value) {
  FDisplayValues = Value;
  size_t p = Value.find(';');
  FTrueText = Value.substr(0, p);
  FFalseText = p == std::string::npos ? std::string() : Value.substr(p + 1);
}

bool TBooleanField::GetAsBoolean() {
  // A Boolean is stored in two bytes, so the buffer must be an int16_t and not a bool; any value
  // other than 0 counts as true.
  int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool Value) {
  int16_t v = Value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::GetAsString() {
  int16_t v = 0;
  if (!GetData(&v)) return {};
  return v != 0 ? FTrueText : FFalseText;
}

void TBooleanField::SetAsStringValue(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  // Accepts any beginning of a display text, ignoring case. The false text is tried first and wins
  // when both match: with On;Off, the input o gives false and on gives true. Text longer than the
  // display text never matches.
  auto starts = [&](const std::string& Whole) {
    return Value.size() <= Whole.size() && SameText(Value, Whole.substr(0, Value.size()));
  };
  if (starts(FFalseText))
    SetAsBooleanValue(false);
  else if (starts(FTrueText))
    SetAsBooleanValue(true);
  else
    ConvertError(Value, "boolean");
}

TVariant TBooleanField::GetAsVariant() {
  int16_t v = 0;
  return GetData(&v) ? TVariant(v != 0) : TVariant::Null();
}

void TBooleanField::SetAsVariantValue(const TVariant& Value) {
  if (Value.IsNull() || Value.VarType() == varString || Value.IsArray())
    TField::SetAsVariantValue(Value);
  else
    SetAsBooleanValue(Value.AsBoolean());
}

int TBooleanField::DefaultDisplayWidth() const {
  // The longer text sets the width, with 1 as the minimum when both are empty; Yes;No gives 3.
  return static_cast<int>(std::max({FTrueText.size(), FFalseText.size(), size_t{1}}));
}

// --- TDateTimeField ------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
}

// Rebuilds a TDateTime from one of three stored forms: a day number for dates, milliseconds since
// midnight for times, and a millisecond count held in a double for both together. Null gives 0,
// which is also a real date and time, so callers who care must ask IsNull.
TDateTime TDateTimeField::GetAsDateTime() {
  switch (DataType()) {
    case ftDate: {
      int32_t d = 0;
      if (!GetData(&d)) return 0;
      return TimeStampToDateTime(TTimeStamp{0, d});
    }
    case ftTime: {
      int32_t ms = 0;
      if (!GetData(&ms)) return 0;
      // DateDelta is the timestamp day on which TDateTime starts counting, so the result has no
      // whole days: 43200000 ms gives 0.5, which is noon.
      return TimeStampToDateTime(TTimeStamp{ms, DateDelta});
    }
    default: {
      double ms = 0;
      if (!GetData(&ms)) return 0;
      return TimeStampToDateTime(MSecsToTimeStamp(static_cast<int64_t>(std::nearbyint(ms))));
    }
  }
}

void TDateTimeField::SetAsDateTimeValue(TDateTime Value) {
  if (!std::isfinite(Value)) ConvertError(FloatToStr(Value), "date and time");
  TTimeStamp ts = DateTimeToTimeStamp(Value);
  // Timestamp days count from 1, so an earlier date has no valid stored form and is refused, for
  // time fields as well.
  if (ts.Date < 1) ConvertError(FloatToStr(Value), "date and time");
  // Each type keeps only its own part. For 2.75, a date field stores the day and drops the time, a
  // time field stores 64800000 ms and drops the day, and the default stores both as milliseconds.
  switch (DataType()) {
    case ftDate: {
      int32_t d = ts.Date;
      SetData(&d);
      break;
    }
    case ftTime: {
      int32_t ms = ts.Time;
      SetData(&ms);
      break;
    }
    default: {
      double ms = static_cast<double>(TimeStampToMSecs(ts));
      SetData(&ms);
      break;
    }
  }
}

std::string TDateTimeField::GetAsString() {
  std::string t;
  // Goes through GetText, so a DisplayFormat shapes the string value as well as the text on
  // screen.
  GetText(t, false);
  return t;
}

void TDateTimeField::SetAsStringValue(const std::string& Value) {
  std::string s = Trim(Value);
  if (s.empty()) {
    Clear();
    return;
  }
  TDateTime v;
  // The parser follows the field type, so each type accepts its own notation; the shared setter
  // then checks and stores the result.
  switch (DataType()) {
    case ftDate:
      if (!TryStrToDate(s, v)) ConvertError(Value, "date");
      break;
    case ftTime:
      if (!TryStrToTime(s, v)) ConvertError(Value, "time");
      break;
    default:
      if (!TryStrToDateTime(s, v)) ConvertError(Value, "date and time");
      break;
  }
  SetAsDateTimeValue(v);
}

TVariant TDateTimeField::GetAsVariant() {
  // Null has to be tested first, because GetAsDateTime answers 0 for it.
  if (IsNull()) return TVariant::Null();
  return TVariant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetAsVariantValue(const TVariant& Value) {
  if (Value.IsNull() || Value.VarType() == varString || Value.IsArray())
    TField::SetAsVariantValue(Value);
  else
    SetAsDateTimeValue(Value.AsDateTime());
}

void TDateTimeField::GetText(std::string& Text, bool) {
  if (IsNull()) {
    Text.clear();
    return;
  }
  TDateTime v = GetAsDateTime();
  // A DisplayFormat takes precedence over the type's standard form, for display and edit text
  // alike.
  if (!DisplayFormat().empty())
    Text = FormatDateTime(DisplayFormat(), v);
  else if (DataType() == ftDate)
    Text = DateToStr(v);
  else if (DataType() == ftTime)
    Text = TimeToStr(v);
  else
    Text = DateTimeToStr(v);
}

// --- TBytesField --------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
  SetSize(16);
}

// The bytes come back in a std::string unchanged; they are not text and may contain zero bytes, so
// use the string's size rather than a C string.
std::string TBytesField::GetAsString() {
  std::string s;
  return GetData(&s) ? s : std::string();
}

void TBytesField::SetAsStringValue(const std::string& Value) {
  SetData(&Value);
}

TVariant TBytesField::GetAsVariant() {
  std::string s;
  return GetData(&s) ? TVariant(s) : TVariant::Null();
}

// --- TBlobField ------------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
}

namespace {
// Opens the field's content for the blob methods and passes ownership of the stream to the caller.
// Every mode but bmRead needs a write state, the same rule SetData applies to native values. A
// dataset that supplies no stream causes an error, so callers needn't test the result for null.
std::unique_ptr<TStream> OpenBlob(TField* Field, TBlobStreamMode Mode) {
  if (!Field->DataSet()) DatabaseError("Field '" + Field->DisplayName() + "' has no dataset");
  if (Mode != bmRead && !IsWriteState(Field->DataSet()->State()))
    DatabaseError("Dataset not in edit or insert mode");
  std::unique_ptr<TStream> s(Field->DataSet()->CreateBlobStream(Field, Mode));
  if (!s) DatabaseError("Field '" + Field->DisplayName() + "' has no blob stream");
  return s;
}
}  // namespace

bool TBlobField::IsNull() {
  // Once the content has been changed, the stream's size decides; otherwise the dataset's own null
  // flag does.
  if (Modified()) return OpenBlob(this, bmRead)->Size() == 0;
  return !GetData(nullptr);
}

void TBlobField::Clear() {
  // Opens a write stream and closes it with nothing written. Marking the field modified then makes
  // IsNull look at the size of the stream.
  OpenBlob(this, bmWrite).reset();
  SetModified(true);
}

int64_t TBlobField::BlobSize() {
  return OpenBlob(this, bmRead)->Size();
}

// The mark holds only while the dataset's ActiveRecord is the one noted by SetModified. Being on
// another one makes the field read as unmodified without any reset.
bool TBlobField::Modified() {
  return FModified && DataSet() && FModifiedRecord == DataSet()->ActiveRecord();
}

void TBlobField::SetModified(bool Value) {
  FModified = Value;
  if (Value && DataSet()) FModifiedRecord = DataSet()->ActiveRecord();
}

void TBlobField::LoadFromStream(TStream& Stream) {
  {
    // The inner block destroys the write stream before the field is marked, so the stream is
    // finished with once Modified starts to answer true.
    std::unique_ptr<TStream> blob = OpenBlob(this, bmWrite);
    blob->CopyFrom(Stream, 0);
  }
  SetModified(true);
}

void TBlobField::LoadFromFile(const std::string& FileName) {
  // The file is opened before the blob, so one that can't be opened leaves the field as it was.
  // Other programs may read it but not write to it during the copy.
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TBlobField::SaveToStream(TStream& Stream) {
  std::unique_ptr<TStream> blob = OpenBlob(this, bmRead);
  Stream.CopyFrom(*blob, 0);
}

void TBlobField::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

std::string TBlobField::GetAsString() {
  std::unique_ptr<TStream> blob = OpenBlob(this, bmRead);
  // Starts at the beginning whatever position the dataset left the new stream at, so the whole
  // content is read.
  blob->SetPosition(0);
  return blob->ReadAll();
}

void TBlobField::SetAsStringValue(const std::string& Value) {
  {
    std::unique_ptr<TStream> blob = OpenBlob(this, bmWrite);
    blob->WriteString(Value);
  }
  SetModified(true);
}

TVariant TBlobField::GetAsVariant() {
  if (IsNull()) return TVariant::Null();
  return TVariant(GetAsString());
}

// Non-null values of every kind are stored as their text; nothing is sent to the numeric or date
// setters.
void TBlobField::SetAsVariantValue(const TVariant& Value) {
  if (Value.IsNull())
    Clear();
  else
    SetAsStringValue(Value.AsString());
}

// Shows the kind instead of the content: a Blob field reads (BLOB) when it holds something and
// (blob) when it is null.
void TBlobField::GetText(std::string& Text, bool) {
  std::string name = std::string("(") + UpperCase(FieldTypeName(DataType())) + ")";
  Text = IsNull() ? LowerCase(name) : name;
}

// Maps a field type to its class and makes AOwner the owner of the new field. Joining a dataset is
// a separate step, through SetDataSet.
TField* CreateFieldOfType(TFieldType Type, TComponent* AOwner) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return new TStringField(AOwner, Type);
    case ftSmallint:
      return new TSmallintField(AOwner);
    case ftInteger:
      return new TIntegerField(AOwner);
    case ftWord:
      return new TWordField(AOwner);
    case ftAutoInc:
      return new TAutoIncField(AOwner);
    case ftLargeint:
      return new TLargeintField(AOwner);
    case ftFloat:
      return new TFloatField(AOwner);
    case ftCurrency:
      return new TCurrencyField(AOwner);
    case ftBCD:
      return new TBCDField(AOwner);
    case ftBoolean:
      return new TBooleanField(AOwner);
    case ftDate:
      return new TDateField(AOwner);
    case ftTime:
      return new TTimeField(AOwner);
    case ftDateTime:
      return new TDateTimeField(AOwner);
    case ftBytes:
      return new TBytesField(AOwner);
    case ftVarBytes:
      return new TVarBytesField(AOwner);
    case ftBlob:
    case ftFmtMemo:
      return new TBlobField(AOwner, Type);
    case ftMemo:
      return new TMemoField(AOwner);
    case ftGraphic:
      return new TGraphicField(AOwner);
    // Listed instead of a default case so that a compiler can warn when a new TFieldType is left
    // out. Unknown types, and values outside the enum, end in the error below.
    case ftUnknown:
      break;
  }
  DatabaseError(std::string("Field type ") + FieldTypeName(Type) + " is not supported");
}
