/*
 * Holds the values bound to an SQL statement and rewrites the statement text so that named
 * references become positional marks. ParseSQL scans the text once and can rebuild the list from
 * the names it meets; values then arrive through SetValue, the typed setters or a field, each of
 * which marks the parameter as bound. TParams owns its parameters, so a pointer from Items,
 * FindParam or ParamByName dies when Clear, Delete, Assign or a creating ParseSQL drops the
 * parameter.
 */
#include "platform/db/Params.h"

#include <limits>

#include "platform/db/Field.h"
#include "platform/rtl/SysUtils.h"

// --- TParam ----------------------------------------------------------------------

void TParam::SetValue(const TVariant& Value) {
  FValue = Value;
  FBound = true;
  if (FDataType != ftUnknown) return;
  switch (Value.VarType()) {
    case varBoolean:
      FDataType = ftBoolean;
      break;
    // Integers outside 32 bits need the wide type: 2147483647 gives ftInteger, 2147483648 gives
    // ftLargeint.
    case varInt64: {
      int64_t v = Value.AsInt64();
      FDataType =
          v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()
              ? ftInteger
              : ftLargeint;
      break;
    }
    case varDouble:
      FDataType = ftFloat;
      break;
    case varCurrency:
      FDataType = ftCurrency;
      break;
    case varDate:
      FDataType = ftDateTime;
      break;
    case varString:
      FDataType = ftString;
      break;
    // Empty, null and array values leave the type at ftUnknown, so a later value can still settle
    // it.
    default:
      break;
  }
}

void TParam::Assign(TFieldType Type, const TVariant& Value) {
  FDataType = Type;
  FValue = Value;
  FBound = true;
}

void TParam::AssignField(TField* Field) {
  AssignFieldValue(Field, Field->Value());
}

// Field may be null here, and then only the value is taken. An empty value is stored as null,
// since IsNull covers both.
void TParam::AssignFieldValue(TField* Field, const TVariant& Value) {
  if (FDataType == ftUnknown && Field) FDataType = Field->DataType();
  FValue = Value.IsNull() ? TVariant::Null() : Value;
  FBound = true;
}

void TParam::Assign(const TParam& Source) {
  FName = Source.FName;
  FDataType = Source.FDataType;
  FParamType = Source.FParamType;
  FValue = Source.FValue;
  FBound = Source.FBound;
}

// --- TParams ---------------------------------------------------------------------

TParam* TParams::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FItems[Index].get();
}

TParam* TParams::CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType) {
  FItems.push_back(std::make_unique<TParam>(Name, DataType, ParamType));
  return FItems.back().get();
}

TParam* TParams::FindParam(const std::string& Name) const {
  for (const auto& p : FItems)
    if (SameText(p->Name(), Name)) return p.get();
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& Name) const {
  TParam* p = FindParam(Name);
  if (!p) DatabaseError("Parameter '" + Name + "' not found");
  return p;
}

void TParams::Delete(int Index) {
  // Called for its range check alone: a bad index raises EListError before erase could be given an
  // invalid iterator.
  Items(Index);
  FItems.erase(FItems.begin() + Index);
}

void TParams::Assign(const TParams& Source) {
  if (&Source == this) return;
  FItems.clear();
  for (const auto& p : Source.FItems) {
    FItems.push_back(std::make_unique<TParam>());
    FItems.back()->Assign(*p);
  }
}

void TParams::AssignValues(const TParams& Source) {
  for (const auto& s : Source.FItems) {
    TParam* p = FindParam(s->Name());
    if (!p) continue;
    // The type goes first, or SetValue would infer one from the value. SetBound comes last because
    // SetValue has just set the flag to true.
    if (p->DataType() == ftUnknown) p->SetDataType(s->DataType());
    p->SetValue(s->Value());
    p->SetBound(s->Bound());
  }
}

// Compares by position, with names case-sensitive, unlike FindParam; the bound flag is not
// compared.
bool TParams::IsEqual(const TParams& Other) const {
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam& a = *FItems[i];
    const TParam& b = *Other.FItems[i];
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.ParamType() != b.ParamType() ||
        a.Value() != b.Value())
      return false;
  }
  return true;
}

namespace {
bool IsNameChar(char C) {
  return IsAsciiAlphaNumeric(C) || C == '_' || static_cast<unsigned char>(C) >= 0x80;
}
}  // namespace

std::string TParams::ParseSQL(const std::string& SQL, bool DoCreate) {
  std::string out;
  out.reserve(SQL.size());
  std::vector<std::string> names;
  // Holds the character that opened the current literal, or 0 outside one, so an apostrophe inside
  // double quotes does not end it.
  char quote = 0;
  size_t i = 0;
  while (i < SQL.size()) {
    char c = SQL[i];
    if (quote) {
      // A doubled quote closes and reopens the literal, so it needs no case.
      if (c == quote) quote = 0;
      out += c;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      ++i;
      continue;
    }
    if (c != ':') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < SQL.size() && SQL[i + 1] == ':') {
      out += ':';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    std::string name;
    // With no closing quote the name stays empty, and the colon is then copied as plain text.
    if (j < SQL.size() && SQL[j] == '"') {
      size_t end = SQL.find('"', j + 1);
      if (end != std::string::npos) {
        name = SQL.substr(j + 1, end - j - 1);
        j = end + 1;
      }
    } else if (j < SQL.size() && !(SQL[j] >= '0' && SQL[j] <= '9')) {
      // A digit after the colon is a time of day (#10:30:00#), never a name.
      while (j < SQL.size() && IsNameChar(SQL[j])) ++j;
      name = SQL.substr(i + 1, j - i - 1);
    }
    if (name.empty()) {
      out += c;
      ++i;
      continue;
    }
    // Every reference is recorded, repeats too: ":a + :A" becomes "? + ?" but creates one
    // parameter, so marks and parameters need not match in number.
    names.push_back(name);
    out += '?';
    i = j;
  }
  if (DoCreate) {
    Clear();
    for (const std::string& n : names)
      if (!FindParam(n)) Add(n);
  }
  return out;
}
