// Compaction: VACUUM INTO a temporary file beside the destination, flush it, and
// give it the destination's name only when it is complete.
#include "platform/ado/JetEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <sqlite3.h>
#include "platform/ado/Connection.h"

#include "platform/ado/detail/Internal.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace Ado {

namespace {
// CompactDatabase passes both of its connection strings through this check before it touches a
// file, so a caller who asks for a protected copy gets an error and not a plain one.
void CheckNoEncryption(const std::string& ConnectionString) {
  std::string Pw = Detail::ConnectionItem(ConnectionString, "Jet OLEDB:Database Password");
  std::string Enc = Detail::ConnectionItem(ConnectionString, "Jet OLEDB:Encrypt Database");
  if (!Pw.empty())
    Raise(E_FAIL_,
          "Database passwords are not supported: this provider does not encrypt, so a password "
          "would protect nothing.");
  if (SameText(Trim(Enc), "True") || Trim(Enc) == "-1" || Trim(Enc) == "1")
    Raise(E_FAIL_,
          "Encryption is not supported: this provider does not encrypt databases, so the copy is "
          "not made.");
}

// fsync works on a read-only descriptor, and a directory can be opened no other way;
// CompactDatabase flushes both the copy and its directory through here.
bool FlushFile(const std::string& Name) {
  int Fd = open(Name.c_str(), O_RDONLY);
  if (Fd < 0) return false;
  bool Ok = fsync(Fd) == 0;
  close(Fd);
  return Ok;
}
// For "/data/shop.db" this gives "shop.db.compact-". The constructor of CompactionFile and the
// directory search both build on it, so files left behind are found only while the two agree.
std::string CompactionPrefix(const std::string& Database) {
  return ExtractFileName(Database) + ".compact-";
}

// Calls F with the full name of every compaction file of Database.
template <class Fn>
void ForEachCompactionFile(const std::string& Database, Fn&& F) {
  // Links are resolved first, as in the CompactionFile constructor, so a database reached through
  // a symbolic link leads to the directory where its files were made.
  std::string Real = RealFileName(Database);
  std::string Dir = ExtractFilePath(Real);
  std::string Prefix = CompactionPrefix(Real);
  DIR* D = opendir(Dir.empty() ? "." : Dir.c_str());
  if (!D) return;
  // The names are collected and the directory closed before F runs, because F may delete files and
  // the listing should not change while it is being read.
  std::vector<std::string> Names;
  while (dirent* E = readdir(D)) {
    std::string N = E->d_name;
    // At least one character must stand between prefix and ending: "shop.db.compact-a1.tmp"
    // matches, "shop.db.compact-.tmp" does not.
    if (N.size() > Prefix.size() + 4 && N.compare(0, Prefix.size(), Prefix) == 0 &&
        EndsStr(".tmp", N))
      Names.push_back(Dir + N);
  }
  closedir(D);
  for (const std::string& N : Names) F(N);
}

// An open descriptor of Name locked with Operation (LOCK_SH / LOCK_EX, not waiting),
// or -1 when it cannot be opened or someone else holds it.
int LockedDescriptor(const std::string& Name, int Operation) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so the lock lands on the named file itself.
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and, with it, the
  // lock.
  int Fd = open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Fd < 0) return -1;
  if (flock(Fd, Operation | LOCK_NB) != 0) {
    close(Fd);
    return -1;
  }
  return Fd;
}
}  // namespace

// realpath answers only for a file that exists. For a destination still to be created the expanded
// name comes back, with links in its directory unresolved.
std::string RealFileName(const std::string& FileName) {
  std::string Native = ExpandFileName(ToNativePath(FileName));
  char Buf[PATH_MAX];
  if (realpath(Native.c_str(), Buf)) return Buf;
  return Native;
}

// FName is set only once the file is both created and locked, so an empty name tells the caller
// that either step failed. The lock lasts as long as the object and marks the file as in use for
// the two functions below.
CompactionFile::CompactionFile(const std::string& Database) {
  std::string Real = RealFileName(Database);
  std::string Name = CreateTempFile(ExtractFilePath(Real), CompactionPrefix(Real));
  if (Name.empty()) return;
  FLock = LockedDescriptor(Name, LOCK_EX);
  if (FLock < 0) {
    DeleteFile(Name);
    return;
  }
  FName = Name;
}

// The name goes before the lock does. After a successful link only the temporary name disappears:
// the data lives on under the destination's name.
CompactionFile::~CompactionFile() {
  if (!FName.empty() && !FKeep) DeleteFile(FName);
  if (FLock >= 0) close(FLock);
}

// A refused shared lock is taken as the sign of a CompactionFile holding its exclusive one. The
// probe asks for a shared lock so that two probes at the same time do not take each other for a
// compaction.
bool CompactionRunning(const std::string& Database) {
  bool Running = false;
  ForEachCompactionFile(Database, [&](const std::string& Name) {
    int Fd = open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) return;
    if (flock(Fd, LOCK_SH | LOCK_NB) != 0) Running = true;
    close(Fd);
  });
  return Running;
}

// The kernel drops a flock when its process ends, so the file of a killed compaction can be locked
// here and deleted, while that of a running one refuses the lock and is left out of the count.
int RemoveStaleCompactionFiles(const std::string& Database) {
  int Removed = 0;
  ForEachCompactionFile(Database, [&](const std::string& Name) {
    int Fd = LockedDescriptor(Name, LOCK_EX);
    if (Fd < 0) return;
    if (DeleteFile(Name)) ++Removed;
    close(Fd);
  });
  return Removed;
}

void JetEngine::CompactDatabase(const std::string& Source, const std::string& Destination) {
  CheckNoEncryption(Source);
  CheckNoEncryption(Destination);
  std::string Src = Detail::ConnectionItem(Source, "Data Source");
  std::string Dst = Detail::ConnectionItem(Destination, "Data Source");
  for (const std::string* CS : {&Source, &Destination}) {
    std::string P = Detail::ConnectionItem(*CS, "Provider");
    if (SameText(P, "PostgreSQL"))
      Raise(adErrFeatureNotAvailable,
            "Compaction into a new database is not available for this provider: the server "
            "compacts its databases in place (VACUUM).");
    if (!P.empty() && !StartsText("Microsoft.Jet.OLEDB", P))
      Raise(adErrProviderNotFound, "Provider cannot be found. It may not be properly installed.");
  }
  std::string SrcPath = Src.empty() ? std::string() : ExpandFileName(ToNativePath(Src));
  std::string DstPath = Dst.empty() ? std::string() : ExpandFileName(ToNativePath(Dst));
  if (SrcPath.empty() || !FileExists(SrcPath))
    Raise(E_FAIL_, "Could not find file '" + SrcPath + "'");
  if (DstPath.empty()) Raise(E_FAIL_, "The destination of the compaction is not named.");
  if (FileExists(DstPath) || DirectoryExists(DstPath))
    Raise(adErrDatabaseExists, "Database already exists.");
  // SQLite would open a file of zero bytes as a valid empty database, so it has to be turned down
  // before the open.
  if (FileSize(SrcPath) == 0) Raise(E_FAIL_, "Unrecognized database format '" + SrcPath + "'");

  sqlite3* Db = nullptr;
  if (sqlite3_open_v2(SrcPath.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string Msg = Db ? sqlite3_errmsg(Db) : "out of memory";
    // SQLite can hand back a handle even when the open fails, and it must still be closed; closing
    // a null handle does nothing.
    sqlite3_close_v2(Db);
    Raise(E_FAIL_, "Could not open file '" + SrcPath + "': " + Msg);
  }
  sqlite3_busy_timeout(Db, 30000);
  std::string Dir = ExtractFilePath(DstPath);
  // Held while the copy is written: a compaction killed meanwhile leaves a file the
  // next compaction of the database knows to remove.
  CompactionFile TempFile(DstPath);
  const std::string& Temp = TempFile.Name();
  if (Temp.empty()) {
    sqlite3_close_v2(Db);
    Raise(E_FAIL_, "Could not create a temporary file in '" + Dir + "'.");
  }
  auto Cleanup = [&] { sqlite3_close_v2(Db); };
  sqlite3_stmt* St = nullptr;
  // The file name is bound as a parameter, so quotes in a path need no escaping. VACUUM INTO
  // accepts an existing target only while it is empty.
  int Rc = sqlite3_prepare_v2(Db, "VACUUM INTO ?1", -1, &St, nullptr);
  if (Rc == SQLITE_OK) Rc = sqlite3_bind_text(St, 1, Temp.c_str(), -1, SQLITE_TRANSIENT);
  if (Rc == SQLITE_OK) Rc = sqlite3_step(St);
  // Code and message belong to the connection, and later calls may replace them, so both are taken
  // before the statement is finalized.
  int Ext = sqlite3_extended_errcode(Db);
  std::string Msg = sqlite3_errmsg(Db);
  sqlite3_finalize(St);
  if (Rc != SQLITE_DONE) {
    Cleanup();
    // The low byte of an extended code is the primary code: 267 (SQLITE_CORRUPT_VTAB) & 0xff gives
    // 11, SQLITE_CORRUPT.
    if ((Ext & 0xff) == SQLITE_NOTADB || (Ext & 0xff) == SQLITE_CORRUPT)
      Raise(E_FAIL_, "Unrecognized database format '" + SrcPath + "'", nullptr, {}, Ext);
    Raise(E_FAIL_, "The database could not be compacted: " + Msg, nullptr, {}, Ext);
  }
  // The contents must reach the disk before the name does, or a crash could leave the
  // destination's name on an incomplete copy.
  if (!FlushFile(Temp)) {
    Cleanup();
    Raise(E_FAIL_, "The compacted copy could not be written to the disk.");
  }
  try {
    if (BeforeRename) BeforeRename(Temp);
  } catch (...) {
    Cleanup();
    throw;
  }
  // A hard link never replaces a destination that appeared meanwhile.
  if (link(Temp.c_str(), DstPath.c_str()) != 0) {
    Cleanup();
    // The name was free at the check above, so finding it now means that it was taken during the
    // copy; other causes, such as a file system without hard links, get the general message.
    if (FileExists(DstPath)) Raise(adErrDatabaseExists, "Database already exists.");
    Raise(E_FAIL_, "The compacted copy could not be given its name.");
  }
  Cleanup();
  // The new name is an entry of the directory, which needs its own flush to last through a crash.
  FlushFile(Dir.empty() ? "." : Dir);
}

void JetEngine::RefreshCache(Connection&) {}

}  // namespace Ado
