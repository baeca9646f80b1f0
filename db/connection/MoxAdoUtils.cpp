/*
 * Splits connection strings into name=value items and joins them again, quotes and unquotes single
 * values, and holds a few stateless text and type lookups. Parsing leaves the quotes around a
 * value in its item, so joining can put the items back without quoting anything. A caller
 * therefore unquotes a value after taking it from an item and quotes a raw value before storing it
 * in one.
 */
#include "db/connection/MoxAdoUtils.h"

#include <algorithm>
#include <iterator>

#include "platform/rtl/SysUtils.h"

namespace {

// Each end is tested on its own, so an unpaired mark is removed too, and only one layer goes. The
// second emptiness test matters for a lone quote, which the first step has already used up.
std::string StripPair(std::string_view S, char Open, char Close) {
  if (!S.empty() && S.front() == Open) S.remove_prefix(1);
  if (!S.empty() && S.back() == Close) S.remove_suffix(1);
  return std::string(S);
}

// Without the cast, bytes above 127 would be negative where char is signed and would count as
// blank.
bool IsBlank(char C) {
  return static_cast<unsigned char>(C) <= ' ';
}

}  // namespace

std::string StripDoubleQuotes(std::string_view S) {
  return StripPair(S, '"', '"');
}

std::string StripQuotes(std::string_view S) {
  return StripPair(S, '\'', '\'');
}

std::string StripBrackets(std::string_view S) {
  return StripPair(S, '[', ']');
}

void ParseConnectionString(std::string_view Text, TStrings& Items) {
  Items.BeginUpdate();
  Items.Clear();
  bool inQuotes = false;
  size_t start = 0;
  auto takePiece = [&](size_t end) {
    std::string_view piece = Text.substr(start, end - start);
    // Moves on before the early returns, so a dropped piece is not read again as part of the next
    // one.
    start = end + 1;
    // Only the first equals sign splits, so a value may contain more of them.
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return;  // empty or a bare word: dropped
    std::string name = Trim(piece.substr(0, eq));
    if (name.empty()) return;
    Items.Add(name + "=" + Trim(piece.substr(eq + 1)));
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    // A doubled quote inside a quoted value flips the flag twice and leaves it as it was, so a
    // later semicolon is still protected.
    if (Text[i] == '"')
      inQuotes = !inQuotes;
    else if (Text[i] == ';' && !inQuotes)
      takePiece(i);
  }
  if (start < Text.size()) takePiece(Text.size());
  Items.EndUpdate();
}

std::string JoinConnectionItems(const TStrings& Items) {
  std::string s;
  for (int i = 0; i < Items.Count(); ++i) {
    if (i > 0) s += ';';
    s += Items[i];
  }
  return s;
}

std::string QuoteConnectionValue(std::string_view Value) {
  // Parsing trims unquoted values, so blanks at either end survive only inside quotes.
  bool needs = !Value.empty() && (IsBlank(Value.front()) || IsBlank(Value.back()));
  needs = needs || Value.find_first_of(";\"'") != std::string_view::npos;
  if (!needs) return std::string(Value);
  std::string s = "\"";
  for (char c : Value) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + '"';
}

std::string UnquoteConnectionValue(std::string_view Value) {
  // The length test keeps a lone quote from serving as both opening and closing mark.
  if (Value.size() < 2 || Value.front() != '"' || Value.back() != '"')
    return StripDoubleQuotes(Value);
  std::string s;
  std::string_view inner = Value.substr(1, Value.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    s += inner[i];
    // Skips the second quote of a doubled pair: "a""b" gives a"b.
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return s;
}

bool IsPasswordName(std::string_view Name) {
  // Matches the word anywhere in the name and in any case; an abbreviation such as pwd is not
  // recognised.
  return Pos("password", LowerCase(Name)) > 0;
}

std::string LocaleIdToName(long long LocaleID) {
  struct Entry {
    long long Id;
    const char* Name;
  };
  static constexpr Entry kLocales[] = {
      {1028, "Chinese Stroke Count (Taiwan)"},
      {1029, "Czech"},
      {1033, "General"},
      {1034, "Spanish Traditional"},
      {1036, "French"},
      {1038, "Hungarian"},
      {1039, "Icelandic"},
      {1041, "Japanese"},
      {1042, "Korean"},
      {1044, "Norwegian/Danish"},
      {1045, "Polish"},
      {1048, "Romanian"},
      {1050, "Croatian"},
      {1051, "Slovak"},
      {1053, "Swedish/Finnish"},
      {1054, "Thai"},
      {1055, "Turkish"},
      {1058, "Ukrainian"},
      {1060, "Slovenian"},
      {1061, "Estonian"},
      {1062, "Latvian"},
      {1063, "Lithuanian"},
      {1066, "Vietnamese"},
      {1071, "Macedonian"},
      {2052, "Chinese Punctuation"},
      {3082, "Spanish Modern"},
      {66567, "German Phone Book"},
      {66574, "Hungarian Technical"},
      {66577, "Japanese Unicode"},
      {66578, "Korean Unicode"},
      {66615, "Georgian Modern"},
      {133124, "Chinese Stroke Count"},
      {197636, "Chinese Bopomofo (Taiwan)"},
  };
  // Only exact identifiers match: 66567 is found, while 1031 gives an empty name.
  auto it = std::find_if(std::begin(kLocales), std::end(kLocales),
                         [&](const Entry& E) { return E.Id == LocaleID; });
  return it == std::end(kLocales) ? std::string() : std::string(it->Name);
}

int AdoTypeSize(int AdoType, int DefinedSize) {
  constexpr int kArrayFlag = 0x2000;
  // Tested first because a flagged type equals none of the plain codes below and would otherwise
  // get 0.
  if (AdoType & kArrayFlag) return DefinedSize;
  switch (AdoType) {
    case 8:
    case 9:
    case 12:
    case 13:
    case 72:
    case 128:
    case 129:
    case 130:
    case 132:
    case 136:
    case 138:
      return DefinedSize;
    default:
      return AdoType >= 200 && AdoType <= 205 ? DefinedSize : 0;
  }
}

std::string ReduceDoubleLineBreaks(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  bool lastWasBreak = false;
  for (size_t i = 0; i < S.size();) {
    // CR LF counts as one break; taken separately, its LF would be dropped as a repeat. A run
    // keeps its first break, and even a space between two breaks preserves both.
    size_t len = S[i] == '\r' && i + 1 < S.size() && S[i + 1] == '\n' ? 2
                 : (S[i] == '\r' || S[i] == '\n')                     ? 1
                                                                      : 0;
    if (len == 0) {
      out += S[i++];
      lastWasBreak = false;
      continue;
    }
    if (!lastWasBreak) out.append(S.substr(i, len));
    lastWasBreak = true;
    i += len;
  }
  return out;
}
