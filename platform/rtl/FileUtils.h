// File functions. Every function accepts "\" and "/" alike as separators; the
// attribute word maps POSIX facts onto the classic bits (see FileGetAttr).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

constexpr char PathDelim = '/';

// "a\b/c" becomes "a/b/c": the form the operating system is given.
std::string ToNativePath(std::string_view Path);
bool IsPathDelimiter(char C);

bool FileExists(std::string_view FileName);  // anything but a folder
bool DirectoryExists(std::string_view Directory);
// 0x01 read-only when the owner may not write, 0x02 hidden for a name starting
// with ".", 0x10 folder, 0x20 archive for regular files; never 0x04. -1 when the
// name does not exist.
int FileGetAttr(std::string_view FileName);
// Read-only clears every write bit, its absence gives the owner write access
// back; hidden, system and archive have no effect. Returns 0 or an errno value.
int FileSetAttr(std::string_view FileName, int Attr);
// The Unix mode of a file (st_mode), or -1.
int FileGetMode(std::string_view FileName);
bool FileSetMode(std::string_view FileName, int Mode);
// Last-write time in local time.
bool FileAge(std::string_view FileName, TDateTime& FileDateTime);
bool FileSetDate(std::string_view FileName, TDateTime FileDateTime);
int64_t FileSize(std::string_view FileName);  // -1 when missing

struct TSearchRec {
  std::string Name;  // the name alone, without the folder
  int Attr = 0;
  int64_t Size = 0;
  TDateTime Time = 0;  // last-write time, local
  int Mode = 0;        // Unix mode
};
// Lists the entries of a folder whose names match Mask ("*" for all) and whose
// attributes are allowed by Attr (folders only with faDirectory, hidden with
// faHidden). "." and ".." are left out. Sorted by name for stable results.
std::vector<TSearchRec> FindFiles(std::string_view Directory, std::string_view Mask, int Attr);
// The entry for one name, as FindFiles would give it.
bool FindFile(std::string_view FileName, TSearchRec& Rec);

bool CreateDir(std::string_view Dir);
bool RemoveDir(std::string_view Dir);
// Creates every missing folder of the path; true when the folder exists at the end.
bool ForceDirectories(std::string_view Dir);
bool DeleteFile(std::string_view FileName);
// Renames over an existing target in one step.
bool RenameFile(std::string_view OldName, std::string_view NewName);
std::string GetCurrentDir();
bool SetCurrentDir(std::string_view Dir);

// Path pieces. ExtractFilePath keeps the final separator, ExtractFileDir drops it;
// ExtractFileExt includes the dot. Separators of either kind count.
std::string ExtractFilePath(std::string_view FileName);
std::string ExtractFileDir(std::string_view FileName);
std::string ExtractFileName(std::string_view FileName);
std::string ExtractFileExt(std::string_view FileName);
std::string ChangeFileExt(std::string_view FileName, std::string_view Extension);
std::string IncludeTrailingPathDelimiter(std::string_view Path);
std::string ExcludeTrailingPathDelimiter(std::string_view Path);
// An absolute, "."- and ".."-free form of the name against the current folder.
std::string ExpandFileName(std::string_view FileName);
// The folder of the running program, with a trailing separator.
std::string ProgramDir();

// $TMPDIR or /tmp, with a trailing separator.
std::string GetTempDir();
// Creates a new empty file "<Prefix><unique>.tmp" in Dir (the temporary folder when
// empty) and returns its full name; empty text when it cannot be created.
std::string CreateTempFile(std::string_view Dir, std::string_view Prefix);
// Creates a new private (0700) folder "<Prefix><unique>" in the temporary folder.
std::string CreateTempDir(std::string_view Prefix);
