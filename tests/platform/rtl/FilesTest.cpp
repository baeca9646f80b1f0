/*
 * Checks path splitting, file operations, directory listing, temporary files and wildcard masks.
 * The path tests work on text alone, while the file tests act on real files in a temporary
 * directory and read the result back through the same function family. Paths may use either
 * separator, and file attributes are mapped onto permission bits and names, so several checks
 * compare both views.
 */
#include "platform/rtl/FileUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "TempDir.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Masks.h"

namespace {
// The temporary stream closes at the end of the statement, so the data is on disk when the call
// returns.
void Touch(const std::string& name, const std::string& data = "x") {
  std::ofstream(name, std::ios::binary) << data;
}
}  // namespace

TEST(FilePaths, SplitAtEitherSeparator) {
  const struct {
    const char* name;
    const char* path;
    const char* file;
    const char* ext;
  } cases[] = {
      {"/home/ann/a.txt", "/home/ann/", "a.txt", ".txt"},
      {"C:\\docs\\b.tar.gz", "C:\\docs\\", "b.tar.gz", ".gz"},
      {"mixed\\dir/c", "mixed\\dir/", "c", ""},
      {"dir.d/noext", "dir.d/", "noext", ""},
      {"plain", "", "plain", ""},
      {"folder/", "folder/", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
  EXPECT_EQ(ChangeFileExt("a/b.zip", ".tmp"), "a/b.tmp");
  EXPECT_EQ(ChangeFileExt("a.d/b", ".tmp"), "a.d/b.tmp");
  EXPECT_EQ(IncludeTrailingPathDelimiter("x"), "x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("x\\"), "x\\");
  // Both trailing separators go, not just one.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("x//"), "x");
  // The root keeps its slash, since removing it would leave an empty path.
  EXPECT_EQ(ExtractFileDir("/a"), "/");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
}

TEST(FileFunctions, AcceptBackslashesAndMapAttributes) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir.Path() + "\\sub\\deeper"));
  EXPECT_TRUE(DirectoryExists(dir / "sub/deeper"));
  std::string f = dir.Path() + "\\sub\\file.txt";
  // The standard stream does not treat a backslash as a separator, so the path must be converted
  // first.
  Touch(ToNativePath(f));
  EXPECT_TRUE(FileExists(f));
  EXPECT_FALSE(FileExists(dir / "sub"));  // a folder is no file
  EXPECT_EQ(FileGetAttr(f), faArchive);
  EXPECT_EQ(FileGetAttr(dir / "sub"), faDirectory);
  EXPECT_EQ(FileGetAttr(dir / "missing"), -1);
  // Hidden comes from the leading dot in the name, not from a stored flag.
  Touch(dir / ".hidden");
  EXPECT_EQ(FileGetAttr(dir / ".hidden"), faArchive | faHidden);

  // The call succeeds, but only read-only takes effect, by clearing the write bits for owner,
  // group and others. Hidden and system are absent when the attributes are read back.
  ASSERT_EQ(FileSetAttr(f, faReadOnly | faHidden | faSysFile), 0);
  EXPECT_EQ(FileGetMode(f) & 0222, 0);
  EXPECT_EQ(FileGetAttr(f), faArchive | faReadOnly);
  ASSERT_EQ(FileSetAttr(f, faArchive), 0);
  EXPECT_NE(FileGetMode(f) & 0200, 0);
  EXPECT_EQ(FileGetAttr(f), faArchive);

  TDateTime when = EncodeDateTime(2015, 7, 1, 12, 0, 2, 0);
  ASSERT_TRUE(FileSetDate(f, when));
  TDateTime got;
  ASSERT_TRUE(FileAge(f, got));
  EXPECT_DOUBLE_EQ(got, when);

  std::string g = dir / "sub/renamed.txt";
  EXPECT_TRUE(RenameFile(f, g));
  EXPECT_FALSE(FileExists(f));
  EXPECT_TRUE(DeleteFile(g));
  // The file is already gone, so the second delete reports false instead of throwing.
  EXPECT_FALSE(DeleteFile(g));
}

TEST(FileFunctions, FindFilesListsByMaskAndAttribute) {
  TempDir dir;
  Touch(dir / "a.txt");
  Touch(dir / "B.TXT");
  Touch(dir / "c.bin");
  Touch(dir / ".dot.txt");
  // The name matches *.txt on purpose, so only the attribute filter can keep the folder out of the
  // first listing.
  CreateDir(dir / "folder.txt");
  auto names = [](const std::vector<TSearchRec>& v) {
    std::string r;
    for (const auto& s : v) r += s.Name + ";";
    return r;
  };
  // Names come back in byte order, which puts capital B before a, while the mask ignores case.
  // Asking for faArchive leaves out hidden files and folders; faAnyFile brings both back.
  EXPECT_EQ(names(FindFiles(dir.Path(), "*.txt", faArchive)), "B.TXT;a.txt;");
  EXPECT_EQ(names(FindFiles(dir.Path(), "*.txt", faAnyFile)), ".dot.txt;B.TXT;a.txt;folder.txt;");
  EXPECT_EQ(names(FindFiles(dir.Path(), "*", faArchive)), "B.TXT;a.txt;c.bin;");
}

TEST(TempFiles, AreCreatedEmptyAndUnique) {
  TempDir dir;
  std::string a = CreateTempFile(dir.Path(), "zip");
  std::string b = CreateTempFile(dir.Path(), "zip");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtractFileExt(a), ".tmp");
  EXPECT_EQ(ExtractFileName(a).substr(0, 3), "zip");
  EXPECT_EQ(FileSize(a), 0);
  EXPECT_EQ(ExtractFilePath(a), dir.Path() + "/");
  // A missing directory is reported by an empty name, not an exception.
  EXPECT_TRUE(CreateTempFile(dir / "missing", "x").empty());
  std::string d = CreateTempDir("priv");
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(FileGetMode(d) & 0777, 0700);
  // This directory was not created under dir, so the test removes it itself.
  RemoveDir(d);
}

TEST(Masks, MatchWildcardsSetsAndRangesIgnoringCase) {
  // The last row pairs a long run of a with a mask ending in a c the name lacks. A matcher that
  // retried every split between the stars would need a huge number of steps to report false.
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"readme.TXT", "*.txt", true},
      {"readme.txt", "*.doc", false},
      {"a", "?", true},
      {"", "?", false},
      {"", "*", true},
      {"abc", "a*c", true},
      {"abbbc", "a*b*c", true},
      {"ab", "a*b*c", false},
      {"x1.dat", "x[0-9].dat", true},
      {"xa.dat", "x[0-9].dat", false},
      {"xa.dat", "x[!0-9].dat", true},
      {"Q", "[p-r]", true},
      {"b", "[abc]", true},
      {"d", "[abc]", false},
      {"file.tar.gz", "*.gz", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;

  for (const char* bad : {"[abc", "a[", "[a-]", "[!"}) {
    EXPECT_THROW(MatchesMask("a", bad), EMaskException) << bad;
  }
  try {
    MatchesMask("a", "x[ab");
    FAIL();
  } catch (const EMaskException& e) {
    // Counting from one, 2 is the place of the unclosed bracket in x[ab.
    EXPECT_STREQ(e.what(), "'x[ab' is an invalid mask at (2)");
  }
}
