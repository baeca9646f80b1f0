// String lists: lines with an associated object or integer, a name=value view, a
// CR LF text form, and an optional sorted mode (case-insensitive, locale order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Object.h"

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
 public:
  TStrings() = default;
  TStrings(const TStrings& Other) { Assign(Other); }
  TStrings& operator=(const TStrings& Other) {
    if (this != &Other) Assign(Other);
    return *this;
  }

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int Index) const;
  const std::string& operator[](int Index) const { return Strings(Index); }
  void SetStrings(int Index, const std::string& S);
  TObject* Objects(int Index) const;
  void SetObjects(int Index, TObject* AObject);
  // The same slot as Objects, read and written as an integer.
  intptr_t Data(int Index) const;
  void SetData(int Index, intptr_t Value);

  int Add(const std::string& S) { return AddObject(S, nullptr); }
  int AddObject(const std::string& S, TObject* AObject);
  int AddData(const std::string& S, intptr_t Value);
  void AddStrings(const TStrings& Other);
  void Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }
  void InsertObject(int Index, const std::string& S, TObject* AObject);
  void Delete(int Index);
  void Clear();
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  void Assign(const TStrings& Source);

  // Case-insensitive (unless CaseSensitive) lookups; -1 when absent.
  int IndexOf(std::string_view S) const;
  int IndexOfObject(const TObject* AObject) const;
  int IndexOfName(std::string_view Name) const;

  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char C) { FNameValueSeparator = C; }
  std::string Names(int Index) const;
  std::string ValueFromIndex(int Index) const;
  void SetValueFromIndex(int Index, const std::string& Value);
  std::string Values(std::string_view Name) const;
  // An empty value removes the line, as the name=value form has no empty entries.
  void SetValues(std::string_view Name, const std::string& Value);

  // Every line followed by CR LF; set from text split at CR LF, CR or LF.
  std::string Text() const;
  void SetText(std::string_view Value);
  // Lines joined by Delimiter, quoting lines that hold the delimiter, a quote or
  // blanks; SetDelimitedText splits such text back.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view Value);
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char C) { FDelimiter = C; }
  std::string CommaText() const;
  void SetCommaText(std::string_view Value);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  void Sort();
  // Binary search of a sorted list: true when found; Index is the match or the
  // insertion point.
  bool Find(std::string_view S, int& Index) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  bool Equals(const TStrings& Other) const;

 protected:
  int CompareStrings(std::string_view S1, std::string_view S2) const;
  void Changing();
  void Changed();

 private:
  struct Item {
    std::string S;
    intptr_t Obj = 0;
  };
  void CheckIndex(int Index) const;
  void InsertItem(int Index, const std::string& S, intptr_t Obj);

  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
  char FNameValueSeparator = '=';
  char FDelimiter = ',';
  int FUpdateCount = 0;
};

using TStringList = TStrings;
