/*
 * Checks two name rules. IsSafeStoredName passes relative paths with no ".." part, splitting at
 * either slash, while IsPlainFileName passes a single component only.
 */
#include "app/SafeNames.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* Name;
  bool Safe;
};

TEST(SafeNames, StoredNamesThatMayDecideATarget) {
  const NameCase Cases[] = {
      {"a.txt", true},
      {"docs/sub/b.txt", true},
      {"docs/", true},
      {"a..b/c..txt", true},
      {"..hidden", true},
      {"", false},
      {"../evil.txt", false},
      {"docs/../../evil", false},
      {"docs\\..\\evil", false},
      {"..", false},
      {"docs/..", false},
      {"/etc/passwd", false},
      {"\\server\\share", false},
      {"C:/Windows/x", false},
      {"c:evil", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsSafeStoredName(C.Name), C.Safe) << C.Name;
  // The length is given because a string built from the pointer alone would end at the NUL and
  // test plain "a".
  EXPECT_FALSE(IsSafeStoredName(std::string("a\0b", 3)));
}

TEST(SafeNames, PlainFileNames) {
  EXPECT_TRUE(IsPlainFileName("readme.txt"));
  EXPECT_TRUE(IsPlainFileName("..x"));
  for (const char* Bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(IsPlainFileName(Bad)) << Bad;
}

}  // namespace
