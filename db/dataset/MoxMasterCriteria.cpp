// Master/detail pairs and criteria (see MoxMasterCriteria.h).
#include "db/dataset/MoxMasterCriteria.h"

#include "db/dataset/MoxAdoTableText.h"
#include "db/dataset/detail/MoxAdoTableAdo.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"

namespace MoxMasterCriteria {

namespace {
// Pads with a leading zero, so 3 gives "03" and 12 stays "12"; DateText and TimeText build their
// fixed-width parts with it.
std::string TwoDigits(int N) {
  return N < 10 ? "0" + std::to_string(N) : std::to_string(N);
}
std::string DateText(TDateTime V) {
  int Y, M, D;
  DecodeDate(V, Y, M, D);
  // The month comes first whatever the system's locale, so 2 January 2024 gives "01/02/2024".
  return TwoDigits(M) + "/" + TwoDigits(D) + "/" + std::to_string(Y);
}
std::string TimeText(TDateTime V) {
  int H, N, S, Ms;
  DecodeTime(V, H, N, S, Ms);
  return TwoDigits(H) + ":" + TwoDigits(N) + ":" + TwoDigits(S);
}

// The comparison of one criteria term for a master field's current value. Text
// values are always quoted with their quotes doubled; only numbers, dates,
// Booleans and well-formed GUIDs are written bare.
}  // namespace

std::string Comparison(TField* F) {
  TFieldType Type = F->DataType();
  // The range test leans on the declaration order of TFieldType: kinds after ftMemo are refused.
  // It runs before the null test, so an unsupported kind raises even when its value is null.
  if (Type == ftUnknown || Type == ftVarBytes || Type > ftMemo)
    DatabaseError("Unable to build Master/Detail SQL Relationship!");
  if (F->IsNull()) return "= NULL";
  switch (Type) {
    case ftBoolean:
      if (F->AsString().empty()) return " = NULL";
      return F->AsBoolean() ? " = True" : " = False";
    case ftBytes: {
      std::string V = F->AsString();
      // A value of 16 characters is taken as the raw bytes of a GUID and turned into text; another
      // length is taken as text already. Only what then passes IsGuidText is written bare, and the
      // rest falls through to the quoted form.
      if (F->ValidChars() == FieldChars(MoxAdoTableAdo::GuidChars)) {
        std::string G = V.size() == 16 ? GuidBytesToText(V) : V;
        if (IsGuidText(G)) return " = " + G;
      }
      return " = '" + QuoteSqlString(V) + "'";
    }
    case ftDate:
      return " = #" + DateText(F->AsDateTime()) + "#";
    case ftTime:
      return " = #" + TimeText(F->AsDateTime()) + "#";
    case ftDateTime: {
      TDateTime V = F->AsDateTime();
      return " = #" + DateText(V) + " " + TimeText(V) + "#";
    }
    case ftString:
    case ftBlob:
    case ftMemo:
      return " = '" + QuoteSqlString(F->AsString()) + "'";
    default: {
      // The remaining kinds are written as numbers; an empty text has no digits to write and
      // becomes NULL.
      std::string V = F->AsString();
      if (V.empty()) return " = NULL";
      return " = " + NormalizeNumberText(V);
    }
  }
}

void ParsePairs(const std::string& MasterFields, TStrings& DetailNames, TStrings& MasterNames) {
  DetailNames.Clear();
  MasterNames.Clear();
  TStringList Lines;
  Lines.SetText(MasterFields);
  // "A;B" gives the pairs A/A and B/B. A single line without a semicolon goes on to the arrow form
  // below, so a lone "A" yields no pair.
  if (Lines.Count() == 1 && Lines[0].find(';') != std::string::npos) {
    for (const std::string& Name : SplitNames(Lines[0])) {
      DetailNames.Add(Name);
      MasterNames.Add(Name);
    }
    return;
  }
  for (int I = 0; I < Lines.Count(); ++I) {
    size_t Arrow = Lines[I].find(" -> ");
    if (Arrow == std::string::npos) continue;
    std::string Detail = Trim(Lines[I].substr(0, Arrow));
    // The 4 is the length of " -> ": in "CustID -> ID" the arrow is at 6, so the master name
    // starts at 10.
    std::string Master = Trim(Lines[I].substr(Arrow + 4));
    if (Detail.empty() || Master.empty()) continue;
    // Both lists grow together, because Build pairs them by index.
    DetailNames.Add(Detail);
    MasterNames.Add(Master);
  }
}

std::string Build(const TStrings& DetailNames, const TStrings& MasterNames, TDataSet& Master,
                  const std::function<std::string(const std::string&)>& QuoteName) {
  std::string S;
  // No pairs give an empty string. The values are those of the master's current row, so the text
  // must be built again after the master moves.
  for (int I = 0; I < DetailNames.Count(); ++I) {
    TField* F = Master.FieldByName(MasterNames[I]);
    if (I) S += " AND ";
    S += "(" + QuoteName(DetailNames[I]) + " " + Comparison(F) + ")";
  }
  return S;
}

}  // namespace MoxMasterCriteria
