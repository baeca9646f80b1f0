// Fields: typed views of one column (or one calculated value) of the dataset's
// current record. A field never holds its value: it asks its dataset for the value
// in the field type's native form (GetData / SetData) and converts it for the
// As... accessors, the display text and the variant Value.
#pragma once

#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/db/Variant.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"

class TDataSet;
class TField;
class TStream;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

// The characters a field accepts from the user, as a set of byte values.
using TFieldChars = std::bitset<256>;
TFieldChars FieldChars(std::string_view Chars);
TFieldChars AllFieldChars();

// The native form in which GetFieldData / SetFieldData exchange a field's value:
//   nkString  std::string (ftString, ftFixedChar, ftWideString, ftGuid, ftBytes,
//             ftVarBytes): the text or the raw bytes, any length
//   nkInt16   int16_t (ftSmallint)          nkUInt16  uint16_t (ftWord)
//   nkInt32   int32_t (ftInteger, ftAutoInc; ftDate: the time-stamp day number;
//             ftTime: milliseconds since midnight)
//   nkInt64   int64_t (ftLargeint)
//   nkDouble  double (ftFloat, ftCurrency, ftBCD; ftDateTime: time-stamp msecs)
//   nkBool16  int16_t, 0 false, anything else true (ftBoolean)
//   nkNone    no native form: BLOB and memo contents go through CreateBlobStream
enum TNativeKind { nkNone, nkString, nkInt16, nkUInt16, nkInt32, nkInt64, nkDouble, nkBool16 };
TNativeKind NativeKindOf(TFieldType Type);

// Key/value pairs of a lookup field's cache, found by key in constant time. Keys
// that compare equal as variants (1 and 1.0) are one key; the first value wins.
class TLookupList {
 public:
  void Add(const TVariant& Key, const TVariant& Value);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Null when the key is not listed.
  TVariant ValueOfKey(const TVariant& Key) const;

 private:
  std::unordered_map<std::string, TVariant> FItems;
};

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner = nullptr);
  ~TField() override;

  // Joining a dataset appends the field to its field list; only while the dataset
  // is closed. A dataset destroys its fields when it is destroyed.
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  const std::string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
  // DisplayLabel, or FieldName when there is none.
  const std::string& DisplayName() const;
  TFieldType DataType() const { return FDataType; }
  // Data fields: 1-based column number from the field definition, 0 while unbound.
  // Calculated and lookup fields: -1.
  int FieldNo() const { return FFieldNo; }
  // Calculated and lookup fields: where the value lies in the calc area.
  int Offset() const { return FOffset; }
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Bytes a calculated or lookup value takes in the calc area (flag byte excluded).
  int DataSize() const;
  TNativeKind NativeKind() const { return NativeKindOf(FDataType); }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  virtual bool IsBlob() const { return false; }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  int DisplayWidth() const;
  void SetDisplayWidth(int Value) { FDisplayWidth = Value; }
  const TFieldChars& ValidChars() const { return FValidChars; }
  void SetValidChars(const TFieldChars& Value) { FValidChars = Value; }
  bool IsValidChar(char C) const { return FValidChars[static_cast<unsigned char>(C)]; }
  const std::string& DefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(const std::string& Value) { FDefaultExpression = Value; }
  // Numeric and date-time fields: the pattern of DisplayText (empty: the default).
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; }
  // Not read-only, a data field of a dataset that can be modified (or any
  // non-data field while the dataset computes it).
  bool CanModify();

  // Lookup definition: KeyFields of this dataset select the row of LookupDataSet
  // whose LookupKeyFields match; LookupResultField of that row is the value.
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& Value) { FKeyFields = Value; }
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& Value) { FLookupKeyFields = Value; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& Value) { FLookupResultField = Value; }
  // With the cache on, the lookup dataset is read once into LookupList (on first
  // use after the cache was turned on, the dataset was opened or RefreshLookupList).
  bool LookupCache() const { return FLookupCache; }
  void SetLookupCache(bool Value);
  const TLookupList& LookupList() const { return FLookupList; }
  void RefreshLookupList();

  // Values. A null value reads as "" / 0 / false; a conversion the type does not
  // have raises EDatabaseError "Cannot access field 'X' as type T"; text that does
  // not convert raises EConvertError; a number outside the type's range raises
  // EDatabaseError "V is not a valid value for field 'X'. The allowed range is
  // MIN to MAX". Writing requires a dataset in a write state.
  virtual bool IsNull();
  std::string AsString() { return GetAsString(); }
  void SetAsString(const std::string& Value) { SetAsStringValue(Value); }
  int AsInteger() { return GetAsInteger(); }
  void SetAsInteger(int Value) { SetAsIntegerValue(Value); }
  int64_t AsLargeInt() { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t Value) { SetAsLargeIntValue(Value); }
  double AsFloat() { return GetAsFloat(); }
  void SetAsFloat(double Value) { SetAsFloatValue(Value); }
  double AsCurrency() { return GetAsFloat(); }
  void SetAsCurrency(double Value) { SetAsFloatValue(Value); }
  bool AsBoolean() { return GetAsBoolean(); }
  void SetAsBoolean(bool Value) { SetAsBooleanValue(Value); }
  TDateTime AsDateTime() { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime Value) { SetAsDateTimeValue(Value); }
  TVariant Value() { return GetAsVariant(); }
  void SetValue(const TVariant& Value) { SetAsVariantValue(Value); }
  TVariant AsVariant() { return GetAsVariant(); }
  void SetAsVariant(const TVariant& Value) { SetAsVariantValue(Value); }
  virtual void Clear() { SetData(nullptr); }

  // Text for editing and for display: OnGetText when assigned, else the type's
  // own form. SetText runs OnSetText when assigned, else SetAsString.
  std::string Text() { return GetDisplayOrEditText(false); }
  void SetText(const std::string& Value);
  std::string DisplayText() { return GetDisplayOrEditText(true); }

  // The value before the edit began (dsOldValue), the edited value (dsNewValue)
  // and the value the data source holds now (dsCurValue), as the dataset answers.
  TVariant OldValue();
  TVariant NewValue();
  TVariant CurValue();

  // Native access through the dataset (see TNativeKind). GetData(nullptr) answers
  // whether the value is not null. SetData(nullptr) writes null.
  bool GetData(void* Buffer);
  void SetData(const void* Buffer);
  // Runs OnValidate with the value about to be written readable through the
  // field's accessors; the concrete dataset calls it from SetFieldData.
  void Validate(const void* Buffer);

  // Calculated and lookup values live in the calc area of a record buffer: at
  // Offset() one flag byte (non-zero: a value is present), then DataSize() bytes.
  // A dataset's GetFieldData / SetFieldData use these for such fields; CalcArea is
  // the start of the buffer's calc area. Buffer is in the native form; a text
  // longer than Size() is kept to its first Size() bytes.
  bool ReadCalcValue(const uint8_t* CalcArea, void* Buffer) const;
  void WriteCalcValue(uint8_t* CalcArea, const void* Buffer) const;

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  void SetDataType(TFieldType Value) { FDataType = Value; }
  virtual std::string GetAsString();
  virtual void SetAsStringValue(const std::string& Value);
  virtual int GetAsInteger();
  virtual void SetAsIntegerValue(int Value);
  virtual int64_t GetAsLargeInt();
  virtual void SetAsLargeIntValue(int64_t Value);
  virtual double GetAsFloat();
  virtual void SetAsFloatValue(double Value);
  virtual bool GetAsBoolean();
  virtual void SetAsBooleanValue(bool Value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTimeValue(TDateTime Value);
  virtual TVariant GetAsVariant();
  virtual void SetAsVariantValue(const TVariant& Value);
  virtual void GetText(std::string& Text, bool DisplayText);
  // Blob fields drop their "modified" mark when the dataset leaves an edit.
  virtual void FreeBuffers() {}
  virtual int DefaultDisplayWidth() const { return FSize > 0 ? FSize : 10; }

  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void RangeError(double Value, double Min, double Max) const;
  [[noreturn]] void RangeError(int64_t Value, int64_t Min, int64_t Max) const;
  [[noreturn]] void ConvertError(const std::string& Text, const char* What) const;

 private:
  friend class TDataSet;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  std::string GetDisplayOrEditText(bool Display);
  TVariant ValueInState(TDataSetState State);
  void CalcLookupValue();

  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  std::string FDisplayLabel;
  TFieldType FDataType = ftUnknown;
  TFieldKind FFieldKind = fkData;
  int FFieldNo = 0;
  int FOffset = 0;
  int FSize = 0;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  int FDisplayWidth = 0;
  TFieldChars FValidChars = AllFieldChars();
  std::string FDefaultExpression;
  std::string FDisplayFormat;
  std::string FKeyFields;
  TDataSet* FLookupDataSet = nullptr;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  bool FLookupCache = false;
  bool FLookupListValid = false;
  TLookupList FLookupList;
  bool FValidating = false;
  const void* FValidateBuffer = nullptr;
};

// ftString (also ftFixedChar, ftWideString, ftGuid). Size: the declared width,
// 20 by default; values longer than it are passed on, never cut.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner = nullptr, TFieldType Type = ftString);

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& Value) override;
  int GetAsInteger() override;
  int64_t GetAsLargeInt() override;
  double GetAsFloat() override;
  bool GetAsBoolean() override;
  TDateTime GetAsDateTime() override;
  TVariant GetAsVariant() override;
  void SetAsIntegerValue(int Value) override { SetAsLargeIntValue(Value); }
  void SetAsLargeIntValue(int64_t Value) override;
  void SetAsFloatValue(double Value) override;
  void SetAsBooleanValue(bool Value) override;
  void SetAsDateTimeValue(TDateTime Value) override;
};

class TNumericField : public TField {
 public:
  using TField::TField;
};

// ftSmallint, ftInteger, ftWord, ftAutoInc and ftLargeint: whole numbers,
// checked against the native type's range and against MinValue..MaxValue when
// either is non-zero.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* AOwner = nullptr, TFieldType Type = ftInteger);
  int64_t MinValue() const { return FMinValue; }
  void SetMinValue(int64_t Value) { FMinValue = Value; }
  int64_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int64_t Value) { FMaxValue = Value; }

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& Value) override;
  int GetAsInteger() override;
  void SetAsIntegerValue(int Value) override { SetAsLargeIntValue(Value); }
  int64_t GetAsLargeInt() override;
  void SetAsLargeIntValue(int64_t Value) override;
  double GetAsFloat() override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloatValue(double Value) override;
  TVariant GetAsVariant() override;
  void SetAsVariantValue(const TVariant& Value) override;
  void GetText(std::string& Text, bool DisplayText) override;
  int DefaultDisplayWidth() const override { return 11; }

 private:
  bool GetNative(int64_t& Value);
  int64_t FLow;  // the native type's range
  int64_t FHigh;
  int64_t FMinValue = 0;
  int64_t FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* AOwner = nullptr) : TIntegerField(AOwner, ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* AOwner = nullptr) : TIntegerField(AOwner, ftWord) {}
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner = nullptr) : TIntegerField(AOwner, ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* AOwner = nullptr) : TIntegerField(AOwner, ftLargeint) {}
};

// ftFloat, ftCurrency, ftBCD as doubles. Precision: significant digits of the
// column; MinValue..MaxValue checked when either is non-zero.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* AOwner = nullptr, TFieldType Type = ftFloat);
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  double MinValue() const { return FMinValue; }
  void SetMinValue(double Value) { FMinValue = Value; }
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double Value) { FMaxValue = Value; }

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& Value) override;
  int GetAsInteger() override;
  void SetAsIntegerValue(int Value) override { SetAsFloatValue(Value); }
  int64_t GetAsLargeInt() override;
  void SetAsLargeIntValue(int64_t Value) override { SetAsFloatValue(static_cast<double>(Value)); }
  double GetAsFloat() override;
  void SetAsFloatValue(double Value) override;
  TVariant GetAsVariant() override;
  void SetAsVariantValue(const TVariant& Value) override;
  void GetText(std::string& Text, bool DisplayText) override;
  int DefaultDisplayWidth() const override { return 10; }

 private:
  bool FCurrency = false;
  int FPrecision = 15;
  double FMinValue = 0;
  double FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* AOwner = nullptr) : TFloatField(AOwner, ftCurrency) {
    SetCurrency(true);
  }
};
class TBCDField : public TFloatField {
 public:
  explicit TBCDField(TComponent* AOwner = nullptr) : TFloatField(AOwner, ftBCD) {}
};

// ftBoolean. DisplayValues: "TrueText;FalseText", "True;False" by default; text
// input matches the start of either, false first, without regard to case.
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner = nullptr);
  const std::string& DisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const std::string& Value);

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& Value) override;
  bool GetAsBoolean() override;
  void SetAsBooleanValue(bool Value) override;
  TVariant GetAsVariant() override;
  void SetAsVariantValue(const TVariant& Value) override;
  int DefaultDisplayWidth() const override;

 private:
  std::string FDisplayValues = "True;False";
  std::string FTrueText = "True";
  std::string FFalseText = "False";
};

// ftDateTime, ftDate, ftTime (native forms in TNativeKind).
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner = nullptr, TFieldType Type = ftDateTime);

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& Value) override;
  double GetAsFloat() override { return GetAsDateTime(); }
  void SetAsFloatValue(double Value) override { SetAsDateTimeValue(Value); }
  TDateTime GetAsDateTime() override;
  void SetAsDateTimeValue(TDateTime Value) override;
  TVariant GetAsVariant() override;
  void SetAsVariantValue(const TVariant& Value) override;
  void GetText(std::string& Text, bool DisplayText) override;
  int DefaultDisplayWidth() const override { return 18; }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner = nullptr) : TDateTimeField(AOwner, ftDate) {}
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner = nullptr) : TDateTimeField(AOwner, ftTime) {}
};

// ftBytes (fixed Size), ftVarBytes (up to Size): the raw bytes as a string.
class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* AOwner = nullptr, TFieldType Type = ftBytes);

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& Value) override;
  TVariant GetAsVariant() override;
};
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* AOwner = nullptr) : TBytesField(AOwner, ftVarBytes) {}
};

// ftBlob, ftGraphic, ftMemo, ftFmtMemo: the contents go through the dataset's
// CreateBlobStream, so they are read only when asked for.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner = nullptr, TFieldType Type = ftBlob);
  bool IsBlob() const override { return true; }
  bool IsNull() override;
  void Clear() override;

  // Size of the contents (reads them through a read stream).
  int64_t BlobSize();
  // Set by writes through a blob stream or LoadFrom...; cleared when the dataset
  // leaves the edit. Tells a read stream that the record holds new contents.
  bool Modified();
  void SetModified(bool Value);

  // Replace the contents with all of Stream (from its beginning) / the file.
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // Append the contents to Stream at its position / write them to a new file.
  void SaveToStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& Value) override;
  TVariant GetAsVariant() override;
  void SetAsVariantValue(const TVariant& Value) override;
  void GetText(std::string& Text, bool DisplayText) override;
  void FreeBuffers() override { FModified = false; }
  int DefaultDisplayWidth() const override { return 10; }  // Size is the content limit

 private:
  bool FModified = false;
  int FModifiedRecord = -1;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner = nullptr) : TBlobField(AOwner, ftMemo) {}
};
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* AOwner = nullptr) : TBlobField(AOwner, ftGraphic) {}
};

// A new unbound field of the class that serves Type (TStringField for ftString ...).
TField* CreateFieldOfType(TFieldType Type, TComponent* AOwner);
