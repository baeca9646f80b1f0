// The Jet-style dialect: a small tokenizer that keeps strings and quoted names
// intact, the canonical column type vocabulary in both directions, and statement
// translation through a database's SqlDialect.
#include "platform/ado/Sql.h"

#include <cctype>
#include <utility>
#include <vector>

#include "platform/ado/detail/Internal.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

std::string QuoteIdentifier(std::string_view Name) {
  std::string R = "\"";
  for (char C : Name) {
    // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the name early.
    if (C == '"') R += '"';
    R += C;
  }
  R += '"';
  return R;
}

bool IsQuotedName(std::string_view Text, char Open, char Close) {
  std::string S = Trim(Text);
  if (S.size() < 2 || S.front() != Open || S.back() != Close) return false;
  for (size_t I = 1; I + 1 < S.size(); ++I) {
    if (S[I] != Close) continue;
    // A closing sign inside the text must be one of a doubled pair that lies wholly before the
    // last character. "[a]]b]" passes; "[a].[b]" fails at its first "]", and "[a]]" fails because
    // the second "]" is the end itself.
    if (I + 2 >= S.size() || S[I + 1] != Close) return false;
    ++I;
  }
  return true;
}

// Open is the index of the opening sign. The result is the index of the closing sign, not the one
// after it, or npos when the name never ends.
size_t QuotedNameEnd(std::string_view Text, size_t Open, char Close) {
  for (size_t I = Open + 1; I < Text.size(); ++I) {
    if (Text[I] != Close) continue;
    if (I + 1 < Text.size() && Text[I + 1] == Close) {
      ++I;
      continue;
    }
    return I;
  }
  return std::string_view::npos;
}

std::string UnquoteName(std::string_view Name) {
  std::string S = Trim(Name);
  // Only the first pair that fits is removed, so quotes nested inside other quotes remain part of
  // the name.
  for (auto [Open, Close] : {std::pair{'[', ']'}, std::pair{'`', '`'}, std::pair{'"', '"'}}) {
    if (S.size() < 2 || S.front() != Open || S.back() != Close) continue;
    // Text such as "[a].[b]" is no single quoted name: only the outer signs go.
    if (!IsQuotedName(S, Open, Close)) return S.substr(1, S.size() - 2);
    std::string R;
    for (size_t I = 1; I + 1 < S.size(); ++I) {
      R += S[I];
      // After a closing sign its twin is skipped: "[a]]b]" gives a]b. This is sound only because
      // IsQuotedName has already proved that such signs come in pairs.
      if (S[I] == Close) ++I;
    }
    return R;
  }
  return S;
}

namespace Detail {

// Each character of the input lands in the Text of exactly one token, so joining the Texts gives
// the input back. Value holds the bare content of names, dates and parameters. The code below
// depends on this to copy what it does not translate.
std::vector<Token> Tokenize(std::string_view S) {
  std::vector<Token> R;
  size_t I = 0, N = S.size();
  auto IsWordChar = [](char C) {
    // Bytes from 0x80 up count as letters, which keeps a UTF-8 name together in one word.
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_' ||
           (static_cast<unsigned char>(C) >= 0x80);
  };
  while (I < N) {
    char C = S[I];
    size_t Start = I;
    if (std::isspace(static_cast<unsigned char>(C))) {
      while (I < N && std::isspace(static_cast<unsigned char>(S[I]))) ++I;
      R.push_back({Token::Space, std::string(S.substr(Start, I - Start)), {}});
    } else if (C == '-' && I + 1 < N && S[I + 1] == '-') {
      while (I < N && S[I] != '\n') ++I;
      // A line comment becomes a Space token, so the parsers step over it as they do over blanks.
      // It ends before the line break, which the next Space token picks up.
      R.push_back({Token::Space, std::string(S.substr(Start, I - Start)), {}});
    } else if (C == '\'') {
      ++I;
      while (I < N) {
        if (S[I] == '\'') {
          // Two quotes in a row are a quote within the text, not its end, so 'it''s' is one token.
          // An unclosed string runs to the end of the input.
          if (I + 1 < N && S[I + 1] == '\'') {
            I += 2;
            continue;
          }
          ++I;
          break;
        }
        ++I;
      }
      R.push_back({Token::String, std::string(S.substr(Start, I - Start)), {}});
    } else if (C == '[' || C == '`') {
      char Close = C == '[' ? ']' : '`';
      size_t E = QuotedNameEnd(S, I, Close);
      if (E == std::string_view::npos) E = N - 1;
      std::string V;
      for (size_t K = I + 1; K < E; ++K) {
        V += S[K];
        if (S[K] == Close) ++K;  // the doubled sign stands for one
      }
      I = E + 1;
      R.push_back({Token::Ident, std::string(S.substr(Start, I - Start)), V});
    } else if (C == '"') {
      ++I;
      std::string V;
      while (I < N) {
        if (S[I] == '"') {
          if (I + 1 < N && S[I + 1] == '"') {
            V += '"';
            I += 2;
            continue;
          }
          ++I;
          break;
        }
        V += S[I++];
      }
      R.push_back({Token::Ident, std::string(S.substr(Start, I - Start)), V});
    } else if (C == '#') {
      size_t E = S.find('#', I + 1);
      if (E == std::string_view::npos) {
        // A single "#" with no partner later in the text is ordinary punctuation, not the start of
        // a date.
        ++I;
        R.push_back({Token::Punct, "#", {}});
      } else {
        R.push_back({Token::Date, std::string(S.substr(I, E - I + 1)),
                     std::string(S.substr(I + 1, E - I - 1))});
        I = E + 1;
      }
    } else if ((C == ':' || C == '@') && I + 1 < N && IsWordChar(S[I + 1]) &&
               !(C == ':' && I > 0 && S[I - 1] == ':')) {
      // :name and @name are parameters; "::type" is a cast.
      ++I;
      while (I < N && IsWordChar(S[I])) ++I;
      // In "a::int" the first colon is followed by another colon and the second is preceded by
      // one, so both become punctuation and "int" stays a word.
      R.push_back({Token::Param, std::string(S.substr(Start, I - Start)),
                   std::string(S.substr(Start + 1, I - Start - 1))});
    } else if (std::isdigit(static_cast<unsigned char>(C))) {
      while (I < N && (std::isalnum(static_cast<unsigned char>(S[I])) || S[I] == '.')) ++I;
      // Digits are tested before words because IsWordChar accepts digits too; the other way round
      // 42 would become a Word. Letters and points are taken along, so 1.5 and 1e5 are single
      // tokens.
      R.push_back({Token::Number, std::string(S.substr(Start, I - Start)), {}});
    } else if (IsWordChar(C)) {
      while (I < N && IsWordChar(S[I])) ++I;
      R.push_back({Token::Word, std::string(S.substr(Start, I - Start)), {}});
    } else {
      ++I;
      R.push_back({Token::Punct, std::string(1, C), {}});
    }
  }
  return R;
}

}  // namespace Detail

// Quotes the bare value, so [My Col] and `My Col` both come out as "My Col". This default makes no
// difference between a new name and a used one.
std::string SqlDialect::Name(const Detail::Token& T, bool) const {
  return QuoteIdentifier(T.Value);
}

using Detail::Token;

namespace {

bool IsWord(const Token& T, const char* W) {
  // Quoted names are Ident tokens and never match, so a column written as [Primary] is not taken
  // for the keyword.
  return T.K == Token::Word && SameText(T.Text, W);
}

// Index of the next token that is not blank, from I.
size_t Next(const std::vector<Token>& T, size_t I) {
  while (I < T.size() && T[I].K == Token::Space) ++I;
  // The result is T.size() when nothing but blanks is left, so it must be checked before it is
  // used as an index.
  return I;
}

const SqlDialect& DefaultDialect() {
  // One shared, constant instance serves the calls that pass no dialect.
  static const SqlDialect D;
  return D;
}

// Writes tokens in a dialect. A word followed by "(" names a function and stays as
// written.
class Emitter {
 public:
  // Keeps references only, so the token list and the dialect must outlive the emitter.
  Emitter(const std::vector<Token>& Tokens, const SqlDialect& D) : T(Tokens), D(D) {}

  // Created is true only for the name of an object that the statement defines; the dialect gets it
  // to tell such a name from a reference.
  std::string Emit(size_t I, bool Created = false) const {
    const Token& X = T[I];
    switch (X.K) {
      case Token::Ident:
        return D.Name(X, Created);
      case Token::Word: {
        // Looks past blanks, so "Len (x)" is seen as a function call just like "Len(x)".
        size_t N = Next(T, I + 1);
        return D.Word(X, Created, N < T.size() && T[N].Text == "(");
      }
      case Token::Date: {
        TDateTime Dt;
        if (Detail::ParseUsDate(X.Value, Dt)) {
          // The written text decides the form, since the parsed value cannot tell a missing time
          // from midnight. #1/5/2024# becomes '2024-01-05', #10:30# becomes '10:30:00', and
          // #1/5/2024 10:30# becomes '2024-01-05 10:30:00'.
          bool HasTime = X.Value.find(':') != std::string::npos;
          bool HasDate =
              X.Value.find('/') != std::string::npos || X.Value.find('-') != std::string::npos;
          DataTypeEnum Kind = HasDate && HasTime ? adDBTimeStamp : HasTime ? adDBTime : adDBDate;
          return "'" + Detail::DateToIso(Dt, Kind) + "'";
        }
        // Text between the signs that is no date is written back unchanged, signs included.
        return X.Text;
      }
      default:
        return X.Text;
    }
  }
  std::string EmitRange(size_t From, size_t To) const {
    std::string Out;
    for (size_t I = From; I < To && I < T.size(); ++I) Out += Emit(I);
    return Out;
  }

  const std::vector<Token>& T;
  const SqlDialect& D;
};

// One row of the type table. DefaultSize fills %n or %p when the definition gives no number, and
// is 0 for declarations without a placeholder.
struct JetType {
  const char* Words;
  const char* Decl;  // stored declared type; %n size, %p precision, %s scale
  int DefaultSize;
};

// Jet column words (upper case, one blank between words) to stored types.
const JetType kJetTypes[] = {
    {"COUNTER", "INTEGER PRIMARY KEY AUTOINCREMENT", 0},
    {"AUTOINCREMENT", "INTEGER PRIMARY KEY AUTOINCREMENT", 0},
    {"IDENTITY", "INTEGER PRIMARY KEY AUTOINCREMENT", 0},
    {"BIT", "BOOLEAN", 0},
    {"YESNO", "BOOLEAN", 0},
    {"LOGICAL", "BOOLEAN", 0},
    {"LOGICAL1", "BOOLEAN", 0},
    {"BOOLEAN", "BOOLEAN", 0},
    {"BYTE", "TINYINT", 0},
    {"INTEGER1", "TINYINT", 0},
    {"TINYINT", "TINYINT", 0},
    {"SHORT", "SMALLINT", 0},
    {"SMALLINT", "SMALLINT", 0},
    {"INTEGER2", "SMALLINT", 0},
    {"LONG", "INTEGER", 0},
    {"INT", "INTEGER", 0},
    {"INTEGER", "INTEGER", 0},
    {"INTEGER4", "INTEGER", 0},
    {"LONG INTEGER", "INTEGER", 0},
    {"BIGINT", "BIGINT", 0},
    {"SINGLE", "SINGLE", 0},
    {"REAL", "SINGLE", 0},
    {"FLOAT4", "SINGLE", 0},
    {"IEEESINGLE", "SINGLE", 0},
    {"DOUBLE", "DOUBLE", 0},
    {"FLOAT", "DOUBLE", 0},
    {"FLOAT8", "DOUBLE", 0},
    {"IEEEDOUBLE", "DOUBLE", 0},
    {"NUMBER", "DOUBLE", 0},
    {"DOUBLE PRECISION", "DOUBLE", 0},
    {"CURRENCY", "CURRENCY", 0},
    {"MONEY", "CURRENCY", 0},
    {"DECIMAL", "DECIMAL(%p,%s)", 18},
    {"NUMERIC", "DECIMAL(%p,%s)", 18},
    {"DEC", "DECIMAL(%p,%s)", 18},
    {"DATETIME", "DATETIME", 0},
    {"TIMESTAMP", "DATETIME", 0},
    {"DATE", "DATE", 0},
    {"TIME", "TIME", 0},
    {"TEXT", "VARCHAR(%n)", 255},
    {"VARCHAR", "VARCHAR(%n)", 255},
    {"NVARCHAR", "VARCHAR(%n)", 255},
    {"STRING", "VARCHAR(%n)", 255},
    {"ALPHANUMERIC", "VARCHAR(%n)", 255},
    {"CHAR VARYING", "VARCHAR(%n)", 255},
    {"CHARACTER VARYING", "VARCHAR(%n)", 255},
    {"NATIONAL CHAR VARYING", "VARCHAR(%n)", 255},
    {"CHAR", "CHAR(%n)", 255},
    {"CHARACTER", "CHAR(%n)", 255},
    {"NCHAR", "CHAR(%n)", 255},
    {"MEMO", "LONGTEXT", 0},
    {"LONGTEXT", "LONGTEXT", 0},
    {"LONGCHAR", "LONGTEXT", 0},
    {"NOTE", "LONGTEXT", 0},
    {"NTEXT", "LONGTEXT", 0},
    {"LONGBINARY", "LONGBLOB", 0},
    {"OLEOBJECT", "LONGBLOB", 0},
    {"GENERAL", "LONGBLOB", 0},
    {"IMAGE", "LONGBLOB", 0},
    {"BINARY", "VARBINARY(%n)", 510},
    {"VARBINARY", "VARBINARY(%n)", 510},
    {"BINARY VARYING", "VARBINARY(%n)", 510},
    {"GUID", "GUID", 0},
    {"UNIQUEIDENTIFIER", "GUID", 0},
};

// Jet column words (upper case, one blank between words) to canonical types.
const JetType* FindJetType(const std::string& Words) {
  // Compares whole texts, so "LONG INTEGER" and "LONG" are separate rows and their order does not
  // matter. Null means the type is unknown, and the caller then keeps it as written.
  for (const JetType& JT : kJetTypes)
    if (Words == JT.Words) return &JT;
  return nullptr;
}

bool IsConstraintWord(const Token& T) {
  static const char* Words[] = {"NOT",     "NULL",       "PRIMARY",    "UNIQUE",
                                "DEFAULT", "CONSTRAINT", "REFERENCES", "CHECK",
                                "COLLATE", "GENERATED",  "AS",         "WITH"};
  // A token that is not a bare word also ends the type words.
  if (T.K != Token::Word) return true;
  for (const char* W : Words)
    if (SameText(T.Text, W)) return true;
  return false;
}

// Declarations without placeholders pass through unchanged; "DECIMAL(%p,%s)" with P = 10 and S = 2
// becomes "DECIMAL(10,2)".
std::string Fill(const char* Decl, int N, int P, int S) {
  std::string R = Decl;
  R = StringReplace(R, "%n", IntToStr(N), rfReplaceAll);
  R = StringReplace(R, "%p", IntToStr(P), rfReplaceAll);
  R = StringReplace(R, "%s", IntToStr(S), rfReplaceAll);
  return R;
}

// Must stay equal to the text of the COUNTER rows in kJetTypes, because TranslateColumnDef
// recognises a counter by comparing with it.
constexpr const char* kCounterDecl = "INTEGER PRIMARY KEY AUTOINCREMENT";

// The columns a CREATE TABLE defines: inside the parentheses of its constraints
// their names are written as they were defined.
struct NewColumns {
  std::vector<std::string> Names;
  // Ignores case and returns the spelling from the definition, so a constraint on "id" is written
  // as "ID" if the column was defined so. The pointer is into Names and lasts only while that list
  // is unchanged.
  const std::string* Find(const Token& X) const {
    if (X.K != Token::Word && X.K != Token::Ident) return nullptr;
    const std::string& N = X.K == Token::Ident ? X.Value : X.Text;
    for (const std::string& C : Names)
      if (SameText(C, N)) return &C;
    return nullptr;
  }
};

// Tokens [From, To) of a definition: names of the new columns inside parentheses
// as defined, the literal after DEFAULT through the dialect, the rest emitted.
std::string EmitRest(const Emitter& E, size_t From, size_t To, const NewColumns* Cols,
                     const std::string& Canonical) {
  std::string Out;
  int Depth = 0;
  bool AfterDefault = false;
  for (size_t K = From; K < To && K < E.T.size(); ++K) {
    const Token& X = E.T[K];
    if (X.Text == "(") ++Depth;
    if (X.Text == ")") --Depth;
    // Blanks are copied before the DEFAULT test, so they do not use up the flag meant for the
    // literal that follows.
    if (X.K == Token::Space) {
      Out += X.Text;
      continue;
    }
    if (AfterDefault) {
      AfterDefault = false;
      std::string Literal = E.Emit(K);
      // The tokenizer splits -1 into a sign and a number. They are joined here so that the dialect
      // sees the whole literal.
      if ((X.Text == "-" || X.Text == "+") && K + 1 < To && E.T[K + 1].K == Token::Number)
        Literal += E.T[++K].Text;
      Out += E.D.DefaultLiteral(Canonical, Literal);
      continue;
    }
    if (IsWord(X, "DEFAULT")) AfterDefault = true;
    size_t N = Next(E.T, K + 1);
    bool Call = N < E.T.size() && E.T[N].Text == "(";
    // A word followed by "(" is a function even if a column has the same name, and so is not
    // replaced. Cols is null for ALTER TABLE, where every token goes through Emit.
    if (const std::string* C = Cols && Depth > 0 && !Call ? Cols->Find(X) : nullptr)
      Out += QuoteIdentifier(*C);
    else
      Out += E.Emit(K);
  }
  return Out;
}

// One column definition, tokens [From, To) without the separating comma. AutoKey
// tells when a COUNTER column became the table's key, so a table-level key on it is
// dropped.
std::string TranslateColumnDef(const Emitter& E, size_t From, size_t To, const NewColumns* Cols,
                               std::string* AutoKey) {
  const std::vector<Token>& T = E.T;
  size_t I = Next(T, From);
  if (I >= To) return {};
  const Token& NameTok = T[I];
  // A definition that opens with one of these bare words is a table constraint and has no name or
  // type to translate.
  if (NameTok.K == Token::Word &&
      (IsWord(NameTok, "CONSTRAINT") || IsWord(NameTok, "PRIMARY") || IsWord(NameTok, "UNIQUE") ||
       IsWord(NameTok, "FOREIGN") || IsWord(NameTok, "CHECK"))) {
    return EmitRest(E, From, To, Cols, {});
  }
  std::string Name = NameTok.K == Token::Ident ? NameTok.Value : NameTok.Text;
  std::string Out = QuoteIdentifier(Name);
  // Type words up to a "(" or a constraint word.
  size_t J = Next(T, I + 1);
  std::string Words;
  size_t TypeEnd = J;
  // Joins the words with one blank in upper case, the form FindJetType needs: "double  precision"
  // is looked up as "DOUBLE PRECISION". The loop stops at words such as NOT, so they stay out of
  // the type.
  while (TypeEnd < To && T[TypeEnd].K == Token::Word && !IsConstraintWord(T[TypeEnd])) {
    if (!Words.empty()) Words += ' ';
    Words += UpperCase(T[TypeEnd].Text);
    TypeEnd = Next(T, TypeEnd + 1);
  }
  // A value of -1 marks an argument that was not given. Numbers after the second are ignored.
  int Args[2] = {-1, -1};
  int NArgs = 0;
  if (TypeEnd < To && T[TypeEnd].Text == "(" && !Words.empty()) {
    size_t K = TypeEnd + 1;
    while (K < To && T[K].Text != ")") {
      if (T[K].K == Token::Number && NArgs < 2) Args[NArgs++] = StrToIntDef(T[K].Text, -1);
      ++K;
    }
    // Moves past the ")" so that the rest starts with the constraints; without a ")" the
    // definition ends here.
    TypeEnd = K < To ? K + 1 : K;
  }
  const JetType* Found = FindJetType(Words);
  if (!Found) {
    // Not a Jet word: kept as written.
    for (size_t K = J; K < TypeEnd; ++K) Out += (K == J ? " " : "") + E.Emit(K);
    return Out + EmitRest(E, TypeEnd, To, Cols, {});
  }
  // The first argument serves as size and as precision, and the declaration's placeholders pick
  // the one that applies. TEXT(50) gives VARCHAR(50), plain TEXT gives VARCHAR(255), and
  // DECIMAL(10) gives DECIMAL(10,0).
  int N = Args[0] >= 0 ? Args[0] : Found->DefaultSize;
  int P = Args[0] >= 0 ? Args[0] : Found->DefaultSize;
  int S = Args[1] >= 0 ? Args[1] : 0;
  std::string Canonical = Fill(Found->Decl, N, P, S);
  size_t RestFrom = TypeEnd;
  bool SkipKey = false;
  if (Canonical == kCounterDecl) {
    // Reports the column to TranslateCreateTable, which may then have to drop a separate key on
    // it.
    if (AutoKey) *AutoKey = Name;
    // "COUNTER PRIMARY KEY": the key words are already part of the type.
    for (size_t K = Next(T, TypeEnd); K < To; K = Next(T, K + 1))
      if (IsWord(T[K], "PRIMARY")) SkipKey = true;
  }
  std::string Rest;
  // The key words may stand after others, as in "COUNTER NOT NULL PRIMARY KEY", so the rest is
  // copied token by token with only PRIMARY and KEY left out. Otherwise the definition would
  // declare the key twice.
  if (SkipKey) {
    for (size_t K = RestFrom; K < To; ++K) {
      if (IsWord(T[K], "PRIMARY")) {
        size_t K2 = Next(T, K + 1);
        if (K2 < To && IsWord(T[K2], "KEY")) K = K2;
        continue;
      }
      Rest += EmitRest(E, K, K + 1, Cols, Canonical);
    }
  } else {
    Rest = EmitRest(E, RestFrom, To, Cols, Canonical);
  }
  // The dialect receives the canonical text, such as VARCHAR(50), and decides how the column is
  // really declared.
  std::string Decl = E.D.TypeDecl(Canonical);
  return Out + " " + Decl + (Rest.empty() || Rest[0] == ' ' ? Rest : " " + Rest);
}

// Splits tokens [From, To) at top-level commas into ranges.
std::vector<std::pair<size_t, size_t>> SplitDefs(const std::vector<Token>& T, size_t From,
                                                 size_t To) {
  std::vector<std::pair<size_t, size_t>> R;
  int Depth = 0;
  size_t Start = From;
  for (size_t I = From; I < To; ++I) {
    if (T[I].Text == "(") ++Depth;
    if (T[I].Text == ")") --Depth;
    // Only commas outside parentheses separate definitions, so DECIMAL(10,2) stays whole. The
    // result has at least one range, which may be empty.
    if (Depth == 0 && T[I].Text == ",") {
      R.emplace_back(Start, I);
      Start = I + 1;
    }
  }
  R.emplace_back(Start, To);
  return R;
}

// NameAt is the index of the table's name. Everything before it is emitted as it stands, so words
// such as TEMP or IF NOT EXISTS survive.
std::string TranslateCreateTable(const Emitter& E, size_t NameAt) {
  const std::vector<Token>& T = E.T;
  std::string Out;
  for (size_t I = 0; I < NameAt; ++I) Out += E.Emit(I);
  size_t Open = Next(T, NameAt + 1);
  Out += E.Emit(NameAt, true);
  // Without a column list, as in CREATE TABLE t AS SELECT, there are no definitions to translate
  // and the remaining tokens are simply emitted.
  if (Open >= T.size() || T[Open].Text != "(") return Out + E.EmitRange(NameAt + 1, T.size());
  int Depth = 0;
  size_t Close = Open;
  for (; Close < T.size(); ++Close) {
    if (T[Close].Text == "(") ++Depth;
    // Counts depth to find the partner of the first "(", so the parentheses of sizes and checks do
    // not end the list. If it is missing, Close ends at T.size().
    if (T[Close].Text == ")" && --Depth == 0) break;
  }
  Out += " (";
  std::string AutoKey;
  auto Defs = SplitDefs(T, Open + 1, Close);
  NewColumns Cols;
  // Names are collected in a pass of their own because a constraint may mention a column that is
  // defined after it.
  for (auto& [From, To] : Defs) {
    size_t I = Next(T, From);
    if (I >= To || IsWord(T[I], "CONSTRAINT") || IsWord(T[I], "PRIMARY") ||
        IsWord(T[I], "UNIQUE") || IsWord(T[I], "FOREIGN") || IsWord(T[I], "CHECK"))
      continue;
    if (T[I].K == Token::Ident || T[I].K == Token::Word)
      Cols.Names.push_back(T[I].K == Token::Ident ? T[I].Value : T[I].Text);
  }
  std::vector<std::string> Parts;
  // Holds, for each definition, the names listed in parentheses after the word KEY; the index
  // matches Parts. "PRIMARY KEY (ID)" gives one name, a column with "PRIMARY KEY" and no list
  // gives none.
  std::vector<std::vector<std::string>> KeyNames;
  for (auto& [From, To] : Defs) {
    Parts.push_back(TranslateColumnDef(E, From, To, &Cols, &AutoKey));
    std::vector<std::string> Names;
    bool Key = false, InList = false;
    for (size_t K = From; K < To; ++K) {
      if (IsWord(T[K], "KEY")) Key = true;
      if (!Key) continue;
      if (T[K].Text == "(")
        InList = true;
      else if (T[K].Text == ")")
        InList = false;
      else if (InList && (T[K].K == Token::Ident || T[K].K == Token::Word))
        Names.push_back(T[K].K == Token::Ident ? T[K].Value : T[K].Text);
    }
    KeyNames.push_back(Names);
  }
  // Runs only after each definition is translated, since a key may be listed before the COUNTER
  // column that makes it redundant. In (ID COUNTER, PRIMARY KEY (ID)) the second part is dropped;
  // a key over two columns is kept.
  bool First = true;
  for (size_t I = 0; I < Parts.size(); ++I) {
    std::string P = Trim(Parts[I]);
    // A table-level key naming only the COUNTER column repeats what the type says.
    if (!AutoKey.empty() && UpperCase(P).find("PRIMARY KEY") != std::string::npos &&
        KeyNames[I].size() == 1 && SameText(KeyNames[I][0], AutoKey) &&
        !SameText(UnquoteName(Trim(P.substr(0, P.find(' ')))), AutoKey))
      continue;
    if (!First) Out += ", ";
    Out += P;
    First = false;
  }
  Out += ")";
  // Whatever follows the closing parenthesis is kept and goes through the emitter.
  return Out + E.EmitRange(Close + 1, T.size());
}

}  // namespace

namespace {
// Looks at the leading words only and rewrites the few statements that differ in structure. Any
// statement that matches no case falls through to the last line, where it is emitted token by
// token.
std::string TranslateStatement(std::string_view Sql, const SqlDialect* Dialect) {
  auto T = Detail::Tokenize(Sql);
  Emitter E(T, Dialect ? *Dialect : DefaultDialect());
  size_t A = Next(T, 0);
  if (A < T.size() && IsWord(T[A], "CREATE")) {
    size_t B = Next(T, A + 1);
    if (B < T.size() && (IsWord(T[B], "TEMP") || IsWord(T[B], "TEMPORARY"))) B = Next(T, B + 1);
    if (B < T.size() && IsWord(T[B], "TABLE")) {
      size_t C = Next(T, B + 1);
      // Steps over IF, NOT and EXISTS by position, so that C lands on the table's name.
      if (C < T.size() && IsWord(T[C], "IF")) C = Next(T, Next(T, Next(T, C + 1) + 1));
      if (C < T.size()) return TranslateCreateTable(E, C);
    }
    // CREATE [UNIQUE] INDEX name ..., CREATE VIEW name ...: the new name as written.
    if (B < T.size() && IsWord(T[B], "UNIQUE")) B = Next(T, B + 1);
    if (B < T.size() && (IsWord(T[B], "INDEX") || IsWord(T[B], "VIEW"))) {
      size_t C = Next(T, B + 1);
      // Only the new name is marked as created; the table and columns after it are emitted as
      // references to existing ones.
      if (C < T.size()) return E.EmitRange(0, C) + E.Emit(C, true) + E.EmitRange(C + 1, T.size());
    }
  }
  if (A < T.size() && IsWord(T[A], "ALTER")) {
    // ALTER TABLE t ADD [COLUMN] def: the definition's type words are translated.
    size_t B = Next(T, A + 1), C = Next(T, B + 1), D = Next(T, C + 1);
    // D is the furthest of the three indexes, so checking it alone also proves B and C to be
    // valid.
    if (D < T.size() && IsWord(T[B], "TABLE") && IsWord(T[D], "ADD")) {
      size_t F = Next(T, D + 1);
      if (F < T.size() && IsWord(T[F], "COLUMN")) F = Next(T, F + 1);
      // The start of the statement is written afresh, which makes the optional word COLUMN always
      // present. "ALTER TABLE T ADD Note MEMO" thus asks the dialect for LONGTEXT as the type of
      // "Note".
      return "ALTER TABLE " + E.Emit(C) + " ADD COLUMN " +
             TranslateColumnDef(E, F, T.size(), nullptr, nullptr);
    }
  }
  if (A < T.size() && IsWord(T[A], "DROP")) {
    // DROP INDEX i ON t: indexes are named alone.
    size_t B = Next(T, A + 1), C = Next(T, B + 1), D = Next(T, C + 1);
    if (D < T.size() && IsWord(T[B], "INDEX") && IsWord(T[D], "ON"))
      return "DROP INDEX " + E.Emit(C);
  }
  return E.EmitRange(0, T.size());
}
}  // namespace

std::string TranslateSql(std::string_view Sql, const SqlDialect* Dialect) {
  const SqlDialect& D = Dialect ? *Dialect : DefaultDialect();
  // Finish sees the complete translated text once, after all tokens are written, so a dialect can
  // make changes there that need the whole statement.
  return D.Finish(TranslateStatement(Sql, &D));
}

DeclaredTypeParts SplitDeclaredType(const std::string& DeclaredType) {
  DeclaredTypeParts P;
  size_t Paren = DeclaredType.find('(');
  P.Base = Trim(DeclaredType.substr(0, Paren));
  if (Paren != std::string::npos) {
    std::string Inner = DeclaredType.substr(Paren + 1);
    size_t Comma = Inner.find(',');
    // Without a comma the first argument ends at the ")". "DECIMAL(10,2)" gives DECIMAL, 10 and 2;
    // an argument that is no number, as in "VARCHAR(MAX)", becomes -1.
    P.Args[0] = StrToIntDef(
        Trim(Inner.substr(0, Comma == std::string::npos ? Inner.find(')') : Comma)), -1);
    if (Comma != std::string::npos)
      P.Args[1] = StrToIntDef(Trim(Inner.substr(Comma + 1, Inner.find(')') - Comma - 1)), -1);
  }
  return P;
}

// Exact type names are tried first and fragments such as INT or CHAR only afterwards. The order
// matters: SMALLINT contains INT and would otherwise become a big integer. A type that matches
// nothing is read as a double.
ColumnType ColumnTypeOfDecl(std::string_view DeclaredType) {
  ColumnType R;
  std::string U = UpperCase(Trim(DeclaredType));
  DeclaredTypeParts Parts = SplitDeclaredType(U);
  const std::string& Base = Parts.Base;
  const int* Args = Parts.Args;
  // Declared types like "INTEGER PRIMARY KEY AUTOINCREMENT" never reach here (SQLite
  // keeps only the type words), but be lenient with trailing words.
  auto Is = [&](std::initializer_list<const char*> Names) {
    for (const char* N : Names)
      if (Base == N) return true;
    return false;
  };
  auto Set = [&](DataTypeEnum T, int Size, int Prec = 255, bool Fixed = true) {
    R.Type = T;
    R.DefinedSize = Size;
    R.Precision = Prec;
    // Set always resets the scale, so a type with a scale of its own must assign it after this
    // call, as the decimal branch does.
    R.NumericScale = 255;
    R.Fixed = Fixed;
  };
  if (Is({"INTEGER", "INT", "LONG", "INTEGER4", "MEDIUMINT", "INT4"}))
    Set(adInteger, 4, 10);
  else if (Is({"BIGINT", "INT8", "INTEGER8", "UNSIGNED BIG INT"}))
    Set(adBigInt, 8, 19);
  else if (Is({"SMALLINT", "SHORT", "INT2", "INTEGER2"}))
    Set(adSmallInt, 2, 5);
  else if (Is({"TINYINT", "BYTE", "INTEGER1"}))
    Set(adUnsignedTinyInt, 1, 3);
  else if (Is({"BOOLEAN", "BIT", "YESNO", "LOGICAL", "BOOL"}))
    Set(adBoolean, 2);
  else if (Is({"SINGLE", "FLOAT4", "IEEESINGLE"}))
    Set(adSingle, 4, 7);
  else if (Is({"DOUBLE", "DOUBLE PRECISION", "FLOAT", "FLOAT8", "REAL", "NUMBER"}))
    Set(adDouble, 8, 15);
  else if (Is({"CURRENCY", "MONEY"}))
    Set(adCurrency, 8, 19);
  else if (Is({"DECIMAL", "NUMERIC", "DEC"})) {
    // A precision that is missing or zero becomes 18 and a missing scale becomes 0, while a scale
    // written as 0 is kept.
    Set(adNumeric, 19, Args[0] > 0 ? Args[0] : 18);
    R.NumericScale = Args[1] >= 0 ? Args[1] : 0;
  } else if (Is({"DATETIME", "TIMESTAMP"}))
    Set(adDBTimeStamp, 16);
  else if (Is({"DATE"}))
    Set(adDBDate, 6);
  else if (Is({"TIME"}))
    Set(adDBTime, 6);
  else if (Is({"GUID", "UNIQUEIDENTIFIER", "UUID"}))
    Set(adGUID, 16);
  else if (Is({"VARCHAR", "NVARCHAR", "STRING", "CHARACTER VARYING", "VARYING CHARACTER",
               "NATIVE CHARACTER", "ALPHANUMERIC"}) ||
           (Is({"TEXT"}) && Args[0] > 0))
    Set(adVarWChar, Args[0] > 0 ? Args[0] : 255, 255, false);
  else if (Is({"CHAR", "NCHAR", "CHARACTER"}))
    Set(adWChar, Args[0] > 0 ? Args[0] : 255);
  else if (Is({"TEXT", "LONGTEXT", "MEMO", "CLOB", "NTEXT", "LONGCHAR", "NOTE"})) {
    // TEXT comes here only without a size; TEXT(50) was already taken above as a variable text of
    // 50.
    Set(adLongVarWChar, 536870910, 255, false);
    R.Long = true;
  } else if (Is({"LONGBLOB", "BLOB", "LONGBINARY", "OLEOBJECT", "IMAGE", "GENERAL", ""})) {
    Set(adLongVarBinary, 1073741823, 255, false);
    R.Long = true;
  } else if (Is({"VARBINARY", "BINARY", "BINARY VARYING"}))
    Set(adVarBinary, Args[0] > 0 ? Args[0] : 510, 255, false);
  else if (U.find("INT") != std::string::npos)
    Set(adBigInt, 8, 19);
  else if (U.find("CHAR") != std::string::npos || U.find("CLOB") != std::string::npos ||
           U.find("TEXT") != std::string::npos) {
    // An unlisted character type is sized text if it gives a length and long text if not.
    if (Args[0] > 0)
      Set(adVarWChar, Args[0], 255, false);
    else {
      Set(adLongVarWChar, 536870910, 255, false);
      R.Long = true;
    }
  } else if (U.find("BLOB") != std::string::npos) {
    Set(adLongVarBinary, 1073741823, 255, false);
    R.Long = true;
  } else
    Set(adDouble, 8, 15);
  return R;
}

// Goes the other way from ColumnTypeOfDecl, but not without loss: signed and unsigned types share
// a declaration, so adTinyInt is stored as TINYINT and read back as adUnsignedTinyInt.
std::string DeclOfColumnType(DataTypeEnum Type, int DefinedSize, int Precision, int NumericScale) {
  switch (Type) {
    case adTinyInt:
    case adUnsignedTinyInt:
      return "TINYINT";
    case adSmallInt:
    case adUnsignedSmallInt:
      return "SMALLINT";
    case adInteger:
    case adUnsignedInt:
      return "INTEGER";
    case adBigInt:
    case adUnsignedBigInt:
      return "BIGINT";
    case adSingle:
      return "SINGLE";
    case adDouble:
      return "DOUBLE";
    case adCurrency:
      return "CURRENCY";
    case adDecimal:
    case adNumeric:
    case adVarNumeric:
      return "DECIMAL(" + IntToStr(Precision > 0 ? Precision : 18) + "," + IntToStr(NumericScale) +
             ")";
    case adBoolean:
      return "BOOLEAN";
    case adDate:
    case adDBTimeStamp:
    case adFileTime:
      return "DATETIME";
    case adDBDate:
      return "DATE";
    case adDBTime:
      return "TIME";
    case adGUID:
      return "GUID";
    case adChar:
    case adWChar:
      return "CHAR(" + IntToStr(DefinedSize > 0 ? DefinedSize : 255) + ")";
    case adBSTR:
    case adVarChar:
    case adVarWChar:
      // Text longer than 255 moves to the long type, so a size of 300 gives LONGTEXT. A size of 0
      // or less means none was given and becomes 255.
      if (DefinedSize > 255) return "LONGTEXT";
      return "VARCHAR(" + IntToStr(DefinedSize > 0 ? DefinedSize : 255) + ")";
    case adLongVarChar:
    case adLongVarWChar:
      return "LONGTEXT";
    case adBinary:
    case adVarBinary:
      // Three cases: no size gives VARBINARY(510), a size above 510 gives LONGBLOB, and anything
      // between keeps its own size.
      if (DefinedSize > 510 || DefinedSize <= 0)
        return DefinedSize <= 0 ? "VARBINARY(510)" : "LONGBLOB";
      return "VARBINARY(" + IntToStr(DefinedSize) + ")";
    default:
      return "LONGBLOB";
  }
}

namespace Detail {

// Reads an optional PARAMETERS header and then replaces each use of a parameter by its number.
// "PARAMETERS [Min Age] LONG; SELECT * FROM P WHERE Age > [Min Age]" yields one parameter and a
// text that ends in ?1. The header itself is not part of the resulting Sql.
ParsedQuery ParseQuery(std::string_view Text, const SqlDialect* Dialect) {
  ParsedQuery R;
  auto T = Tokenize(Text);
  Emitter E(T, Dialect ? *Dialect : DefaultDialect());
  size_t I = Next(T, 0);
  if (I < T.size() && IsWord(T[I], "PARAMETERS")) {
    I = Next(T, I + 1);
    // Each turn reads one name with its type and an optional comma. J starts beyond I, so the loop
    // always moves forward, even over malformed text.
    while (I < T.size() && T[I].Text != ";") {
      ParsedQuery::Param P;
      P.Name = T[I].K == Token::Ident ? T[I].Value : T[I].Text;
      std::string Words;
      size_t J = Next(T, I + 1);
      while (J < T.size() && T[J].K == Token::Word) {
        if (!Words.empty()) Words += ' ';
        Words += T[J].Text;
        J = Next(T, J + 1);
      }
      if (J < T.size() && T[J].Text == "(") {
        Words += "(";
        ++J;
        while (J < T.size() && T[J].Text != ")") Words += T[J++].Text;
        Words += ")";
        J = Next(T, J + 1);
      }
      std::string Decl = Words;
      for (const JetType& JT : kJetTypes)
        if (SameText(Trim(Words.substr(0, Words.find('('))), JT.Words)) {
          int N = JT.DefaultSize;
          size_t P0 = Words.find('(');
          if (P0 != std::string::npos)
            N = StrToIntDef(Trim(Words.substr(P0 + 1, Words.find(')') - P0 - 1)), N);
          Decl = Fill(JT.Decl, N, N, 0);
        }
      // A COUNTER parameter holds a plain number. With the full declaration ColumnTypeOfDecl would
      // find no exact name and fall back on the fragment INT, giving a big integer instead of an
      // integer.
      if (StartsText("INTEGER PRIMARY", Decl)) Decl = "INTEGER";
      P.Type = ColumnTypeOfDecl(Decl);
      R.Params.push_back(P);
      if (J < T.size() && T[J].Text == ",") J = Next(T, J + 1);
      I = J;
    }
    if (I < T.size()) ++I;  // the ";"
  }
  auto IndexOf = [&](const std::string& Name) {
    // The position in Params fixes the number in the text, so entries may be appended but not
    // reordered from here on.
    for (size_t K = 0; K < R.Params.size(); ++K)
      if (SameText(R.Params[K].Name, Name)) return static_cast<int>(K);
    return -1;
  };
  for (; I < T.size(); ++I) {
    const Token& X = T[I];
    int P = -1;
    // A declared name wins over a column of the same name, quoted or not. An undeclared name in
    // brackets remains an identifier.
    if (X.K == Token::Ident || X.K == Token::Word)
      P = IndexOf(X.K == Token::Ident ? X.Value : X.Text);
    if (X.K == Token::Param) {
      P = IndexOf(X.Value);
      if (P < 0) {
        // An undeclared :name or @name is added at its first use with the type left open as
        // adVariant. Later uses find it through IndexOf and share its number.
        ParsedQuery::Param NP;
        NP.Name = X.Value;
        NP.Type.Type = adVariant;
        R.Params.push_back(NP);
        P = static_cast<int>(R.Params.size()) - 1;
      }
    }
    if (P >= 0)
      R.Sql += "?" + IntToStr(P + 1);
    else
      R.Sql += E.Emit(I);
  }
  // Blanks and semicolons at the end are removed in turn, so "; ;" disappears as well, before the
  // dialect's Finish sees the text.
  R.Sql = Trim(R.Sql);
  while (!R.Sql.empty() && R.Sql.back() == ';') R.Sql = Trim(R.Sql.substr(0, R.Sql.size() - 1));
  R.Sql = E.D.Finish(R.Sql);
  return R;
}

}  // namespace Detail
}  // namespace Ado
