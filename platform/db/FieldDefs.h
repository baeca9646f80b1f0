// Field and index definitions: what the open data source says its columns and
// indexes are. Default fields are made from the field definitions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DbTypes.h"

class TComponent;
class TDataSet;
class TField;

class TFieldDef {
 public:
  TFieldDef(std::string Name, TFieldType DataType, int Size, bool Required, int FieldNo);

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value) { FSize = Value; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  // Required and faRequired are one flag seen two ways.
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value) { FAttributes = Value; }
  // 1-based column number.
  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int Value) { FFieldNo = Value; }

  // A field of the class that serves DataType, named, sized and flagged after
  // this definition (faReadonly gives a read-only field), joined to DataSet.
  TField* CreateField(TComponent* Owner, TDataSet* DataSet) const;

 private:
  std::string FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  TFieldAttributes FAttributes = 0;
  int FFieldNo;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* DataSet) : FDataSet(DataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  // Appends a definition numbered Count() + 1.
  TFieldDef* Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
  int Count() const { return static_cast<int>(FItems.size()); }
  TFieldDef* Items(int Index) const;
  TFieldDef* operator[](int Index) const { return Items(Index); }
  // Names compare without regard to case. Find raises "Field 'X' not found".
  int IndexOf(const std::string& Name) const;
  TFieldDef* Find(const std::string& Name) const;
  void Clear();
  // Asks the dataset to build the definitions (InternalInitFieldDefs), also while
  // it is closed.
  void Update();
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  // Whether default fields are made for faHiddenCol definitions too.
  bool HiddenFields() const { return FHiddenFields; }
  void SetHiddenFields(bool Value) { FHiddenFields = Value; }
  TDataSet* DataSet() const { return FDataSet; }

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
  bool FHiddenFields = false;
};

enum TIndexOption : unsigned {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = unsigned;

class TIndexDef {
 public:
  TIndexDef(std::string Name, std::string Fields, TIndexOptions Options)
      : FName(std::move(Name)), FFields(std::move(Fields)), FOptions(Options) {}
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  // Key fields separated by ";".
  const std::string& Fields() const { return FFields; }
  void SetFields(const std::string& Value) { FFields = Value; }
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::string& Value) { FDescFields = Value; }
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const std::string& Value) { FCaseInsFields = Value; }
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value) { FOptions = Value; }

 private:
  std::string FName;
  std::string FFields;
  std::string FDescFields;
  std::string FCaseInsFields;
  TIndexOptions FOptions;
};

// A dataset's index definitions. Concrete datasets may derive their own.
class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* DataSet) : FDataSet(DataSet) {}
  virtual ~TIndexDefs() = default;
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  TIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  int Count() const { return static_cast<int>(FItems.size()); }
  TIndexDef* Items(int Index) const;
  TIndexDef* operator[](int Index) const { return Items(Index); }
  int IndexOf(const std::string& Name) const;      // without regard to case; -1 when absent
  TIndexDef* Find(const std::string& Name) const;  // raises "Index 'X' not found"
  // The index whose key fields are Fields (";"-separated, without regard to case).
  TIndexDef* FindIndexForFields(const std::string& Fields) const;
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  void Assign(const TIndexDefs& Source);
  // Asks the dataset to bring the definitions up to date (UpdateIndexDefs).
  void Update();
  TDataSet* DataSet() const { return FDataSet; }

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
};
