// The criteria language of Recordset::SetFilter and Recordset::Find:
//   criteria := term { (AND | OR) term }     AND binds tighter than OR
//   term     := '(' criteria ')' | NOT term | name op value
//   op       := = <> < > <= >= LIKE
//   name     := word | [bracketed name] | "double-quoted name"
//   value    := 'text' ('' inside is one quote) | #date# | number | NULL | TRUE |
//               FALSE | {GUID}
// LIKE patterns use % or * for any run of characters and are matched without regard
// to case, as are text comparisons; one character between brackets stands for
// itself, so "[%]", "[*]", "[[]" (and "[_]", "[?]") write those characters
// literally. A "[" that does not open such a group is an ordinary character. "= NULL" and "<> NULL"
// test for Null. Dates are written month/day/year with an optional time. The text is parsed into a
// tree and evaluated by the cursor; it never becomes SQL.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/Variant.h"

namespace Ado {

struct CriteriaNode {
  enum class Kind { And, Or, Not, Compare };
  enum class Op { Eq, Ne, Lt, Gt, Le, Ge, Like };
  Kind K = Kind::Compare;
  std::unique_ptr<CriteriaNode> Left, Right;  // And, Or; Not uses Left
  std::string Column;                         // Compare
  Op Operator = Op::Eq;
  Variant Value;                                     // Compare: Null for NULL
  int ColumnIndex = -1;                              // bound by the cursor
  std::shared_ptr<const class LikePattern> Pattern;  // Like: Value compiled once
};

class Criteria {
 public:
  // Raises EOleException adErrInvalidArgument with a message naming the fault and
  // its position, e.g. "Filter criteria: expected a value after '=' at position 7".
  static Criteria Parse(const std::string& Text);
  const CriteriaNode& Root() const { return *FRoot; }
  CriteriaNode& Root() { return *FRoot; }
  // Every column the criteria name, in order of appearance (may repeat).
  std::vector<std::string> ColumnNames() const;
  // Binds column names to positions; an unknown name raises adErrItemNotFound.
  void Bind(const std::function<int(const std::string&)>& ColumnIndexOf);
  // Evaluates on one row: Value(i) gives the value of column i.
  bool Matches(const std::function<Variant(int)>& Value) const;
  // The same without copying values: Value(i) refers to the value of column i.
  bool MatchesRef(const std::function<const Variant&(int)>& Value) const;

 private:
  std::unique_ptr<CriteriaNode> FRoot;
};

// A LIKE pattern read once, so that testing many rows does not re-read it.
class LikePattern {
 public:
  explicit LikePattern(std::string_view Pattern);
  bool Matches(std::string_view Text) const;

 private:
  std::string FChars;       // literal bytes; a wildcard's place holds 0
  std::vector<bool> FWild;  // per place of FChars: a run of any characters
  bool FContains = false;   // "%literal%": a folded substring test of FInner
  std::string FInner;
};

// Pattern matching of LIKE, also for callers that filter text themselves.
bool LikeMatch(std::string_view Text, std::string_view Pattern);

}  // namespace Ado
