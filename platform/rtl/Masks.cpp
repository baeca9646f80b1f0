/*
 * Tests a file name against a wildcard mask. The mask is compiled into tokens on each call, so a
 * malformed one raises before the name is looked at, even if the name is empty. Letters are folded
 * to lower case in both the tokens and the name, and the matcher then walks the two side by side,
 * going back to the latest run when a comparison fails.
 */
#include "platform/rtl/Masks.h"

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

struct Token {
  enum Kind { kLiteral, kAny, kRun, kSet } K;
  explicit Token(Kind k, char c = 0) : K(k), C(c) {}
  char C = 0;
  bool Negate = false;
  // Inclusive pairs of folded ends: "[ac-e]" holds a-a and c-e.
  std::vector<std::pair<char, char>> Ranges;
};

std::vector<Token> Compile(std::string_view Mask) {
  std::vector<Token> out;
  // The offset is zero-based and the message one-based: "ab[c" fails at 2 and reports 3.
  auto fail = [&](size_t at) {
    return EMaskException("'" + std::string(Mask) + "' is an invalid mask at (" +
                          std::to_string(at + 1) + ")");
  };
  for (size_t i = 0; i < Mask.size(); ++i) {
    char c = Mask[i];
    if (c == '*') {
      if (out.empty() || out.back().K != Token::kRun) out.emplace_back(Token::kRun);
    } else if (c == '?') {
      out.emplace_back(Token::kAny);
    } else if (c == '[') {
      Token t(Token::kSet);
      size_t j = i + 1;
      if (j < Mask.size() && Mask[j] == '!') {
        t.Negate = true;
        ++j;
      }
      bool closed = false;
      while (j < Mask.size()) {
        char a = Mask[j];
        if (a == ']') {
          closed = true;
          break;
        }
        if (j + 1 < Mask.size() && Mask[j + 1] == '-') {
          if (j + 2 >= Mask.size() || Mask[j + 2] == ']') throw fail(j + 1);
          char b = Mask[j + 2];
          t.Ranges.push_back({Fold(a), Fold(b)});
          j += 3;
        } else {
          t.Ranges.push_back({Fold(a), Fold(a)});
          ++j;
        }
      }
      if (!closed) throw fail(i);
      // "[]" arrives here with no ranges and matches nothing, while "[!]" matches whatever
      // character it meets.
      out.push_back(std::move(t));
      i = j;
    } else {
      out.emplace_back(Token::kLiteral, Fold(c));
    }
  }
  return out;
}

bool InSet(const Token& t, char c) {
  bool hit = false;
  // Unsigned comparison ranks bytes from 0x80 up above ASCII; a reversed range such as "[z-a]"
  // contains nothing.
  for (auto [lo, hi] : t.Ranges)
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
      hit = true;
  return hit != t.Negate;
}

bool MatchOne(const Token& t, char c) {
  switch (t.K) {
    case Token::kLiteral:
      return t.C == c;
    case Token::kAny:
      return true;
    case Token::kSet:
      return InSet(t, c);
    case Token::kRun:
      return true;
  }
  return false;
}

}  // namespace

bool MatchesMask(std::string_view FileName, std::string_view Mask) {
  std::vector<Token> toks = Compile(Mask);
  std::string name;
  name.reserve(FileName.size());
  for (char c : FileName) name += Fold(c);
  // Greedy match with one backtrack point per run: linear in practice and never
  // exponential, whatever the mask.
  size_t n = 0, t = 0, starTok = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (t < toks.size() && toks[t].K == Token::kRun) {
      starTok = t++;
      starName = n;
    } else if (t < toks.size() && MatchOne(toks[t], name[n])) {
      ++t;
      ++n;
    } else if (starTok != std::string::npos) {
      // Lets the latest run swallow one more character. For mask "*ab" and name "aab", b fails at
      // index 1, so t returns to 1, n restarts at 1 and the rest matches.
      t = starTok + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (t < toks.size() && toks[t].K == Token::kRun) ++t;
  // Left-over tokens mean no match, so "*.*" rejects a name without a dot.
  return t == toks.size();
}
