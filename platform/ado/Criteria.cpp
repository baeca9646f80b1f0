// The criteria language of Filter and Find: a tokenizer, a recursive-descent parser
// into a small tree, and its evaluation on one row.
#include "platform/ado/Criteria.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ado/detail/Internal.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace {

// S holds the text without its delimiters, except that a GUID keeps its braces. Reserved words
// arrive as Word in upper case, so the parser compares them directly, while a name in brackets or
// double quotes is a Name whatever it spells: [and] is a field. The default kind End marks the end
// of the text.
struct Tok {
  enum Kind { End, Name, Text, Number, Date, Guid, Word, LParen, RParen, Op };
  Kind K = End;
  std::string S;
  size_t Pos = 0;  // 1-based
};

// Failures of the lexer and parser end here, with the place in the criteria text. It does not
// return, which lets callers go on without a result of their own.
[[noreturn]] void Bad(const std::string& What, size_t Pos) {
  Raise(adErrInvalidArgument,
        "Filter criteria: " + What + " at position " + IntToStr(static_cast<int64_t>(Pos)));
}

// Keeps a reference to the text, which must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(const std::string& T) : FT(T) {}

  // Returns one token and leaves FI just behind it. At the end of the text it gives End, however
  // often it is called.
  Tok Next() {
    while (FI < FT.size() && std::isspace(static_cast<unsigned char>(FT[FI]))) ++FI;
    Tok R;
    R.Pos = FI + 1;
    if (FI >= FT.size()) return R;
    char C = FT[FI];
    if (C == '(') {
      ++FI;
      R.K = Tok::LParen;
      return R;
    }
    if (C == ')') {
      ++FI;
      R.K = Tok::RParen;
      return R;
    }
    if (C == '=' || C == '<' || C == '>' || C == '!') {
      R.K = Tok::Op;
      R.S = C;
      ++FI;
      // Takes a second character for "<=", ">=", "==", "!=" and "<>". The characters must touch:
      // "< =" gives two tokens, and the parser then misses its value.
      if (FI < FT.size() && (FT[FI] == '=' || (C == '<' && FT[FI] == '>'))) R.S += FT[FI++];
      if (R.S == "!") Bad("'!' is not an operator", R.Pos);
      // Alternative spellings are reduced here, so the parser has six operators to tell apart.
      if (R.S == "!=") R.S = "<>";
      if (R.S == "==") R.S = "=";
      return R;
    }
    if (C == '\'') {
      R.K = Tok::Text;
      R.S = Quoted('\'', "unterminated text value", R.Pos);
      return R;
    }
    if (C == '#') {
      size_t E = FT.find('#', FI + 1);
      if (E == std::string::npos) Bad("unterminated date value", R.Pos);
      R.K = Tok::Date;
      R.S = FT.substr(FI + 1, E - FI - 1);
      FI = E + 1;
      return R;
    }
    if (C == '{') {
      size_t E = FT.find('}', FI + 1);
      if (E == std::string::npos) Bad("unterminated GUID value", R.Pos);
      R.K = Tok::Guid;
      // The braces stay part of the value.
      R.S = FT.substr(FI, E - FI + 1);
      FI = E + 1;
      return R;
    }
    if (C == '[') {
      // Nested one-character groups ("a[-]b") stand for the character itself.
      R.K = Tok::Name;
      ++FI;
      int Depth = 1;
      // Depth counts open brackets and just the other characters are collected: [a[-]b] goes to
      // depth 2 for the '-', back to 1, and gives a-b. Leaving the loop with a depth above 0 means
      // the text ended first.
      while (FI < FT.size()) {
        char X = FT[FI++];
        if (X == '[') {
          ++Depth;
          continue;
        }
        if (X == ']') {
          if (--Depth == 0) break;
          continue;
        }
        R.S += X;
      }
      if (Depth != 0) Bad("unterminated name in brackets", R.Pos);
      if (R.S.empty()) Bad("empty field name", R.Pos);
      return R;
    }
    if (C == '"') {
      R.K = Tok::Name;
      R.S = Quoted('"', "unterminated quoted name", R.Pos);
      return R;
    }
    // A sign or point starts a number only when a digit or point follows. Digits and points are
    // taken loosely, so "1.2.3" becomes one token that ParseCompare refuses as not a number.
    if (std::isdigit(static_cast<unsigned char>(C)) ||
        ((C == '-' || C == '+' || C == '.') && FI + 1 < FT.size() &&
         (std::isdigit(static_cast<unsigned char>(FT[FI + 1])) || FT[FI + 1] == '.'))) {
      R.K = Tok::Number;
      size_t S = FI;
      if (C == '-' || C == '+') ++FI;
      while (FI < FT.size() && (std::isdigit(static_cast<unsigned char>(FT[FI])) || FT[FI] == '.'))
        ++FI;
      if (FI < FT.size() && (FT[FI] == 'e' || FT[FI] == 'E')) {
        // An 'e' belongs to the number only if digits follow, with or without a sign. Otherwise FI
        // goes back to it: "5em" gives the number 5 and the name em.
        size_t Save = FI++;
        if (FI < FT.size() && (FT[FI] == '-' || FT[FI] == '+')) ++FI;
        if (FI < FT.size() && std::isdigit(static_cast<unsigned char>(FT[FI])))
          while (FI < FT.size() && std::isdigit(static_cast<unsigned char>(FT[FI]))) ++FI;
        else
          FI = Save;
      }
      R.S = FT.substr(S, FI - S);
      return R;
    }
    // Bytes from 0x80 up are accepted, so UTF-8 names need no brackets. A point is part of the
    // name: Orders.Id is one token.
    if (std::isalpha(static_cast<unsigned char>(C)) || C == '_' ||
        static_cast<unsigned char>(C) >= 0x80) {
      size_t S = FI;
      while (FI < FT.size() && (std::isalnum(static_cast<unsigned char>(FT[FI])) || FT[FI] == '_' ||
                                FT[FI] == '.' || static_cast<unsigned char>(FT[FI]) >= 0x80))
        ++FI;
      R.S = FT.substr(S, FI - S);
      std::string U = UpperCase(R.S);
      // Reserved words are recognised in any case. A field with such a name, Like for instance,
      // has to be written in brackets or double quotes.
      R.K = (U == "AND" || U == "OR" || U == "NOT" || U == "LIKE" || U == "NULL" || U == "TRUE" ||
             U == "FALSE" || U == "IS")
                ? Tok::Word
                : Tok::Name;
      if (R.K == Tok::Word) R.S = U;
      return R;
    }
    Bad(std::string("unexpected character '") + C + "'", R.Pos);
  }

 private:
  // Text between two Quote characters from FI, a doubled one standing for itself.
  std::string Quoted(char Quote, const char* Unterminated, size_t Pos) {
    // FI stands on the opening quote at entry and behind the closing one on return, so 'O''Brien'
    // gives O'Brien. An unterminated value is reported at the position of its opening quote.
    std::string Out;
    ++FI;
    for (;;) {
      if (FI >= FT.size()) Bad(Unterminated, Pos);
      if (FT[FI] == Quote) {
        if (FI + 1 < FT.size() && FT[FI + 1] == Quote) {
          Out += Quote;
          FI += 2;
          continue;
        }
        ++FI;
        return Out;
      }
      Out += FT[FI++];
    }
  }

  const std::string& FT;
  size_t FI = 0;
};

// Recursive descent with one token of lookahead in FCur. ParseOr calls ParseAnd, which calls
// ParseUnary, so OR binds weakest and NOT strongest: a=1 OR b=2 AND c=3 groups as a=1 OR (b=2 AND
// c=3). Each method starts with FCur on its first token and leaves it on the first one it did not
// use.
class Parser {
 public:
  explicit Parser(const std::string& T) : FLex(T) { Advance(); }

  std::unique_ptr<CriteriaNode> ParseAll() {
    // Empty or blank criteria are an error, not a filter that matches everything.
    if (FCur.K == Tok::End) Bad("the criteria are empty", FCur.Pos);
    auto N = ParseOr();
    // Text left over after a complete expression is refused: "a=1)" fails at position 4.
    if (FCur.K != Tok::End) Bad("unexpected " + Describe(FCur), FCur.Pos);
    return N;
  }

 private:
  void Advance() { FCur = FLex.Next(); }
  static std::string Describe(const Tok& T) {
    switch (T.K) {
      case Tok::End:
        return "end of text";
      case Tok::RParen:
        return "')'";
      case Tok::LParen:
        return "'('";
      case Tok::Op:
        return "'" + T.S + "'";
      case Tok::Word:
        return "'" + T.S + "'";
      case Tok::Text:
        return "text value";
      default:
        return "'" + T.S + "'";
    }
  }

  // A chain groups to the left, a OR b OR c becoming (a OR b) OR c, with the tree built so far
  // moved into the left branch. Evaluation therefore goes in written order.
  std::unique_ptr<CriteriaNode> ParseOr() {
    auto L = ParseAnd();
    while (FCur.K == Tok::Word && FCur.S == "OR") {
      Advance();
      auto N = std::make_unique<CriteriaNode>();
      N->K = CriteriaNode::Kind::Or;
      N->Left = std::move(L);
      N->Right = ParseAnd();
      L = std::move(N);
    }
    return L;
  }

  std::unique_ptr<CriteriaNode> ParseAnd() {
    auto L = ParseUnary();
    while (FCur.K == Tok::Word && FCur.S == "AND") {
      Advance();
      auto N = std::make_unique<CriteriaNode>();
      N->K = CriteriaNode::Kind::And;
      N->Left = std::move(L);
      N->Right = ParseUnary();
      L = std::move(N);
    }
    return L;
  }

  // NOT takes just the next unary expression, so NOT a=1 AND b=2 means (NOT a=1) AND b=2.
  std::unique_ptr<CriteriaNode> ParseUnary() {
    // Each NOT and each '(' passes through here again, so the limit bounds the recursion. A
    // comparison inside 199 parentheses reaches 200 and is accepted; one more is refused. The
    // counter goes down again on return, so expressions side by side do not add up.
    if (++FDepth > 200) Bad("criteria nested too deeply", FCur.Pos);
    std::unique_ptr<CriteriaNode> R;
    if (FCur.K == Tok::Word && FCur.S == "NOT") {
      Advance();
      R = std::make_unique<CriteriaNode>();
      R->K = CriteriaNode::Kind::Not;
      R->Left = ParseUnary();
    } else if (FCur.K == Tok::LParen) {
      // Kept so that the message can name the opening parenthesis as well as the place where the
      // closing one was expected.
      size_t P = FCur.Pos;
      Advance();
      R = ParseOr();
      if (FCur.K != Tok::RParen)
        Bad("missing ')' for the '(' at position " + IntToStr(static_cast<int64_t>(P)) +
                ", found " + Describe(FCur),
            FCur.Pos);
      Advance();
    } else {
      R = ParseCompare();
    }
    --FDepth;
    return R;
  }

  // Reads one comparison: field, operator, literal. The field stands on the left; a comparison of
  // two fields is not accepted. K is not set here, so the node relies on Compare being the kind it
  // starts with.
  std::unique_ptr<CriteriaNode> ParseCompare() {
    if (FCur.K != Tok::Name) Bad("expected a field name, found " + Describe(FCur), FCur.Pos);
    auto N = std::make_unique<CriteriaNode>();
    N->Column = FCur.S;
    Advance();
    if (FCur.K == Tok::Word && FCur.S == "IS") {
      Advance();
      bool Not = false;
      if (FCur.K == Tok::Word && FCur.S == "NOT") {
        Not = true;
        Advance();
      }
      if (!(FCur.K == Tok::Word && FCur.S == "NULL")) Bad("expected NULL after IS", FCur.Pos);
      Advance();
      // IS NULL and IS NOT NULL are stored as = and <> with a Null value, so Eval treats both
      // spellings alike.
      N->Operator = Not ? CriteriaNode::Op::Ne : CriteriaNode::Op::Eq;
      N->Value = Variant::Null();
      return N;
    }
    if (FCur.K == Tok::Word && FCur.S == "LIKE") {
      N->Operator = CriteriaNode::Op::Like;
    } else if (FCur.K == Tok::Op) {
      const std::string& O = FCur.S;
      // The lexer lets six spellings through, which leaves ">=" for the last branch.
      N->Operator = O == "="    ? CriteriaNode::Op::Eq
                    : O == "<>" ? CriteriaNode::Op::Ne
                    : O == "<"  ? CriteriaNode::Op::Lt
                    : O == ">"  ? CriteriaNode::Op::Gt
                    : O == "<=" ? CriteriaNode::Op::Le
                                : CriteriaNode::Op::Ge;
    } else {
      Bad("expected a comparison operator after '" + N->Column + "', found " + Describe(FCur),
          FCur.Pos);
    }
    // Copied because Advance replaces FCur, while the messages below still need the operator.
    std::string OpText = FCur.S;
    Advance();
    switch (FCur.K) {
      case Tok::Text:
        N->Value = Variant(FCur.S);
        break;
      case Tok::Guid:
        N->Value = Variant(UpperCase(FCur.S));
        break;
      case Tok::Number: {
        int64_t I;
        double D;
        // Whole numbers are tried first; fractions, exponents and values beyond 64 bits become a
        // double. The invariant settings keep the decimal point a '.' whatever the locale.
        if (TryStrToInt64(FCur.S, I))
          N->Value = Variant(I);
        else if (TryStrToFloat(FCur.S, D, InvariantFormatSettings()))
          N->Value = Variant(D);
        else
          Bad("'" + FCur.S + "' is not a number", FCur.Pos);
        break;
      }
      case Tok::Date: {
        TDateTime D;
        if (!Detail::ParseUsDate(FCur.S, D)) Bad("'#" + FCur.S + "#' is not a date", FCur.Pos);
        N->Value = Variant::FromDate(D);
        break;
      }
      case Tok::Word:
        if (FCur.S == "NULL")
          N->Value = Variant::Null();
        else if (FCur.S == "TRUE")
          N->Value = Variant(true);
        else if (FCur.S == "FALSE")
          N->Value = Variant(false);
        else
          Bad("expected a value after '" + OpText + "', found " + Describe(FCur), FCur.Pos);
        break;
      default:
        Bad("expected a value after '" + OpText + "', found " + Describe(FCur), FCur.Pos);
    }
    if (N->Operator == CriteriaNode::Op::Like) {
      if (!N->Value.IsText()) Bad("LIKE needs a text pattern", FCur.Pos);
      // Compiled once here and reused for each row that is tested.
      N->Pattern = std::make_shared<const LikePattern>(N->Value.Bytes());
    }
    // Eval answers a Null literal with "is null" for = and "is not null" for anything else, so an
    // ordering operator must not get that far.
    if (N->Value.IsNull() && N->Operator != CriteriaNode::Op::Eq &&
        N->Operator != CriteriaNode::Op::Ne)
      Bad("NULL can only be compared with = or <>", FCur.Pos);
    // Moved on only now, so that the checks above report the position of the value: "a LIKE 5"
    // fails at position 8.
    Advance();
    return N;
  }

  Lexer FLex;
  Tok FCur;
  int FDepth = 0;
};

// Folds ASCII letters only, independent of the locale. Bytes of multi-byte UTF-8 characters stay
// as they are, so accented letters match in their own case only.
unsigned char Fold(unsigned char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<unsigned char>(C + 32) : C;
}

// Both signs stand for a run of characters of whatever length, including none. There is no sign
// for a single character: '?' and '_' match themselves.
bool IsWild(char C) {
  return C == '%' || C == '*';
}

// Case-insensitive comparison of text without the byte-order tie break.
int CompareFolded(std::string_view A, std::string_view B) {
  // The common length is compared first, as unsigned bytes, and then the shorter text sorts first:
  // "ab" comes before "ABC".
  size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    unsigned char X = Fold(static_cast<unsigned char>(A[I])),
                  Y = Fold(static_cast<unsigned char>(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

// V is the row's value and L the literal, and their types choose the comparison. Two texts compare
// as text, so "10" sorts before '9'; against the number 9 the same field compares as 10 and is
// greater. A date on either side takes precedence over a number. Values that cannot be converted
// are compared as text instead of failing the filter.
int CompareForCriteria(const Variant& V, const Variant& L) {
  if (V.IsText() && L.IsText()) return CompareFolded(V.Bytes(), L.Bytes());
  if (L.GetKind() == Variant::Kind::Date || V.GetKind() == Variant::Kind::Date) {
    try {
      double A = V.AsDateTime(), B = L.AsDateTime();
      return A < B ? -1 : A > B ? 1 : 0;
    } catch (const EConvertError&) {
      return CompareFolded(V.AsString(), L.AsString());
    }
  }
  if (V.IsNumeric() || L.IsNumeric()) {
    try {
      double A = V.AsDouble(), B = L.AsDouble();
      return A < B ? -1 : A > B ? 1 : 0;
    } catch (const EConvertError&) {
      return CompareFolded(V.AsString(), L.AsString());
    }
  }
  // These strings hold the converted values while the views below point at them; text and bytes
  // are viewed in place without a copy.
  std::string TV = V.IsText() || V.IsBytes() ? std::string() : V.AsString();
  std::string TL = L.IsText() || L.IsBytes() ? std::string() : L.AsString();
  return CompareFolded(
      V.IsText() || V.IsBytes() ? std::string_view(V.Bytes()) : std::string_view(TV),
      L.IsText() || L.IsBytes() ? std::string_view(L.Bytes()) : std::string_view(TL));
}

// A template, so that Matches and MatchesRef share one evaluation. Results are plain true or
// false: a comparison with a null field is false, and NOT turns that into true. For a null field,
// a <> 1 therefore fails while NOT a = 1 matches. AND and OR skip the right side once the left has
// decided.
template <class Fn>
bool Eval(const CriteriaNode& N, const Fn& Value) {
  switch (N.K) {
    case CriteriaNode::Kind::And:
      return Eval(*N.Left, Value) && Eval(*N.Right, Value);
    case CriteriaNode::Kind::Or:
      return Eval(*N.Left, Value) || Eval(*N.Right, Value);
    case CriteriaNode::Kind::Not:
      return !Eval(*N.Left, Value);
    case CriteriaNode::Kind::Compare:
      break;
  }
  // When Value returns a temporary, the const reference keeps it alive to the end of the function;
  // when it returns a reference, nothing is copied.
  const Variant& V = Value(N.ColumnIndex);
  // With = the row must be null, with <> it must not be: the two sides are equal in just those
  // cases.
  if (N.Value.IsNull()) return (N.Operator == CriteriaNode::Op::Eq) == V.IsNullOrEmpty();
  if (V.IsNullOrEmpty()) return false;
  if (N.Operator == CriteriaNode::Op::Like) {
    // Holds the converted text of a number or date, so that the view stays valid during the match.
    std::string Own;
    std::string_view Text = V.IsText() || V.IsBytes() ? std::string_view(V.Bytes())
                                                      : std::string_view(Own = V.AsString());
    return N.Pattern ? N.Pattern->Matches(Text) : LikeMatch(Text, N.Value.Bytes());
  }
  int C = CompareForCriteria(V, N.Value);
  switch (N.Operator) {
    case CriteriaNode::Op::Eq:
      return C == 0;
    case CriteriaNode::Op::Ne:
      return C != 0;
    case CriteriaNode::Op::Lt:
      return C < 0;
    case CriteriaNode::Op::Gt:
      return C > 0;
    case CriteriaNode::Op::Le:
      return C <= 0;
    case CriteriaNode::Op::Ge:
      return C >= 0;
    default:
      return false;
  }
}

// Lists the fields from left to right and keeps repeats: a=1 OR a=2 gives "a" twice. A NOT node
// has just a left branch, hence the null tests.
void Collect(const CriteriaNode& N, std::vector<std::string>& Out) {
  if (N.K == CriteriaNode::Kind::Compare) {
    Out.push_back(N.Column);
    return;
  }
  if (N.Left) Collect(*N.Left, Out);
  if (N.Right) Collect(*N.Right, Out);
}

// Stores the column number in each comparison so that evaluation needs no lookup by name. An
// unknown field raises at once, and the nodes visited before it are then already bound. Binding
// again overwrites the earlier numbers.
void BindNode(CriteriaNode& N, const std::function<int(const std::string&)>& F) {
  if (N.K == CriteriaNode::Kind::Compare) {
    N.ColumnIndex = F(N.Column);
    if (N.ColumnIndex < 0)
      Raise(adErrItemNotFound, "Filter criteria: unknown field '" + N.Column + "'");
    return;
  }
  if (N.Left) BindNode(*N.Left, F);
  if (N.Right) BindNode(*N.Right, F);
}

}  // namespace

// The parser refers to Text only during this statement; the tree has its own copies. Bad text
// raises, so the caller does not get half a tree.
Criteria Criteria::Parse(const std::string& Text) {
  Criteria C;
  C.FRoot = Parser(Text).ParseAll();
  return C;
}

std::vector<std::string> Criteria::ColumnNames() const {
  std::vector<std::string> R;
  Collect(*FRoot, R);
  return R;
}

// Must come before Matches or MatchesRef, which pass the stored numbers to the caller's function,
// and again when the column order changes.
void Criteria::Bind(const std::function<int(const std::string&)>& ColumnIndexOf) {
  BindNode(*FRoot, ColumnIndexOf);
}

bool Criteria::Matches(const std::function<Variant(int)>& Value) const {
  return Eval(*FRoot, Value);
}

// Like Matches, but without copying the row's values. Each reference returned must stay valid
// until its comparison is done.
bool Criteria::MatchesRef(const std::function<const Variant&(int)>& Value) const {
  return Eval(*FRoot, Value);
}

// Fills two arrays of equal length: the character at each place and whether that place is a
// wildcard. The pattern 50[%]* gives the literals 5, 0 and %, then one wildcard. A '[' that does
// not enclose exactly one character is a literal.
LikePattern::LikePattern(std::string_view Pattern) {
  FChars.reserve(Pattern.size());
  FWild.reserve(Pattern.size());
  for (size_t I = 0; I < Pattern.size(); ++I) {
    char C = Pattern[I];
    if (C == '[' && I + 2 < Pattern.size() && Pattern[I + 2] == ']') {
      FChars += Pattern[I + 1];
      FWild.push_back(false);
      I += 2;
    } else if (IsWild(C)) {
      if (!FWild.empty() && FWild.back()) continue;  // a run of wildcards is one
      // A placeholder that keeps both arrays in step; Matches tests FWild first and does not
      // compare it.
      FChars += '\0';
      FWild.push_back(true);
    } else {
      FChars += C;
      FWild.push_back(false);
    }
  }
  size_t N = FWild.size();
  // A literal between two wildcards, such as *abc*, becomes a plain search for "abc". Runs were
  // merged above, so a pattern of wildcards alone has one place and does not get here.
  if (N >= 2 && FWild.front() && FWild.back() &&
      std::none_of(FWild.begin() + 1, FWild.end() - 1, [](bool W) { return W; })) {
    FContains = true;
    FInner = FChars.substr(1, N - 2);
  }
}

namespace {

// Whether Lit occurs in Text, ASCII letters folded.
bool ContainsFolded(std::string_view Text, std::string_view Lit) {
  if (Lit.empty()) return true;
  size_t N = Text.size(), M = Lit.size();
  // Also keeps the unsigned subtraction for Span from wrapping around.
  if (M > N) return false;
  // Candidates are found with memchr for both cases of the first character.
  unsigned char Lower = Fold(static_cast<unsigned char>(Lit[0]));
  unsigned char Upper =
      Lower >= 'a' && Lower <= 'z' ? static_cast<unsigned char>(Lower - 32) : Lower;
  const char* B = Text.data();
  // A text of 5 and a literal of 3 characters give 3 places, 0 to 2. Span itself serves as the
  // "not found" value, and a candidate below it leaves room for the whole literal.
  size_t Span = N - M + 1;  // places where a match may start
  auto FindFrom = [&](unsigned char C, size_t From) {
    const void* P = From < Span ? std::memchr(B + From, C, Span - From) : nullptr;
    return P ? static_cast<size_t>(static_cast<const char*>(P) - B) : Span;
  };
  // Lo and Up are the next places of the lower and upper case first character. For a character
  // without case a single search is enough, and Up stays at the end.
  size_t Lo = FindFrom(Lower, 0), Up = Upper != Lower ? FindFrom(Upper, 0) : Span;
  for (;;) {
    size_t P = std::min(Lo, Up);
    if (P >= Span) return false;
    size_t K = 1;
    while (K < M &&
           Fold(static_cast<unsigned char>(B[P + K])) == Fold(static_cast<unsigned char>(Lit[K])))
      ++K;
    if (K == M) return true;
    // Only the search that supplied this candidate moves on; the other result lies further ahead
    // and is still good.
    if (P == Lo) Lo = FindFrom(Lower, P + 1);
    if (P == Up) Up = Upper != Lower ? FindFrom(Upper, P + 1) : Span;
  }
}

}  // namespace

bool LikePattern::Matches(std::string_view Text) const {
  if (FContains) return ContainsFolded(Text, FInner);
  // Greedy matching with one backtrack point per wildcard.
  const size_t PN = FWild.size();
  // StarP is the last wildcard passed and StarT the text position up to which it has absorbed
  // characters. Earlier wildcards need no record, because extending the last one covers what they
  // could still reach.
  size_t T = 0, P = 0, StarP = std::string::npos, StarT = 0;
  while (T < Text.size()) {
    if (P < PN && FWild[P]) {
      // The wildcard starts by absorbing nothing.
      StarP = P++;
      StarT = T;
    } else if (P < PN && Fold(static_cast<unsigned char>(FChars[P])) ==
                             Fold(static_cast<unsigned char>(Text[T]))) {
      ++P;
      ++T;
    } else if (StarP != std::string::npos) {
      // On a mismatch the last wildcard absorbs one more character and the rest of the pattern is
      // tried again. With a*c on "abcc" it first takes b, meets c too early, then takes "bc" and
      // matches the final c.
      P = StarP + 1;
      T = ++StarT;
    } else {
      return false;
    }
  }
  while (P < PN && FWild[P]) ++P;
  // Wildcards left at the end match nothing, but a remaining literal fails. An empty pattern
  // matches empty text alone.
  return P == PN;
}

// Compiles the pattern on each call; to test many texts, keep a LikePattern as the parser does.
bool LikeMatch(std::string_view Text, std::string_view Pattern) {
  return LikePattern(Pattern).Matches(Text);
}

}  // namespace Ado
