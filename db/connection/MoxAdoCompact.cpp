// CompactDatabase: the compacted copy is made beside the database, proven whole and
// durable, and only then renamed over the original, so that at every moment the
// database file holds either exactly the old or exactly the new content. A name
// that is a symbolic link compacts the file it leads to (the link stays); the copy
// takes the original's mode and owner. While it runs the compaction holds a locked
// compaction file beside the database, which tells waiting writers why they wait,
// and it first removes the compaction files that killed compactions left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/JetEngine.h"
#include "platform/ado/Providers.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Sql.h"
#include "platform/ado/Variant.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileSync.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

const char* const kJetPrefix = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

void AddOption(std::string& Options, const char* Name, const std::string& Value) {
  if (!Value.empty()) Options += std::string(";") + Name + "=" + QuoteConnectionValue(Value);
}

std::shared_ptr<Ado::Connection> OpenForReading(const std::string& ConnectionString) {
  auto c = std::make_shared<Ado::Connection>();
  c->SetConnectionString(ConnectionString);
  c->SetMode(Ado::adModeRead);
  c->Open();
  return c;
}

std::string FirstValue(Ado::Connection& C, const std::string& Sql) {
  std::shared_ptr<Ado::Recordset> rs = C.Execute(Sql);
  return rs->IsEOF() ? std::string() : rs->Fields().Item(0).Value().AsString();
}

// The user tables and their row counts, one "name=count" line each.
std::string TableCounts(Ado::Connection& C) {
  TStringList names;
  std::shared_ptr<Ado::Recordset> rs = C.OpenSchema(Ado::adSchemaTables);
  for (; !rs->IsEOF(); rs->MoveNext())
    if (rs->Fields().Item("TABLE_TYPE").Value().AsString() == "TABLE")
      names.Add(rs->Fields().Item("TABLE_NAME").Value().AsString());
  names.Sort();
  std::string counts;
  for (int i = 0; i < names.Count(); ++i)
    counts += names[i] + "=" +
              FirstValue(C, "SELECT COUNT(*) FROM " + Ado::QuoteIdentifier(names[i])) + "\n";
  return counts;
}

void ReleaseLock(const std::shared_ptr<Ado::Connection>& Lock) {
  try {
    if (Lock && Lock->IsOpen()) Lock->Close();  // closing ends the open transaction
  } catch (const std::exception&) {
    // Nothing was written under the lock; closing it cannot lose anything.
  }
}

void CheckCopy(const std::string& Source, const std::string& Copy) {
  std::shared_ptr<Ado::Connection> copy = OpenForReading(Copy);
  if (LowerCase(FirstValue(*copy, "PRAGMA integrity_check")) != "ok")
    throw EDatabaseError("The compacted database failed its integrity check");
  std::shared_ptr<Ado::Connection> source = OpenForReading(Source);
  if (TableCounts(*source) != TableCounts(*copy))
    throw EDatabaseError("The compacted database does not hold the same rows as the original");
}

// The identity of the file a name leads to; {0, 0} when there is none.
std::pair<dev_t, ino_t> FileIdentity(const std::string& Name) {
  struct stat st;
  if (stat(Name.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

// Gives Copy the mode and owner of Original; raises when the owner cannot be kept
// (the compacted file would belong to someone else than the database did).
void KeepModeAndOwner(const std::string& Original, const std::string& Copy) {
  struct stat st;
  if (stat(Original.c_str(), &st) != 0)
    throw EDatabaseError("Cannot read the mode of '" + Original + "'");
  struct stat mine;
  if (stat(Copy.c_str(), &mine) != 0 || ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
                                         chown(Copy.c_str(), st.st_uid, st.st_gid) != 0))
    throw EDatabaseError("Cannot compact '" + Original +
                         "': the compacted file could not be given the owner of the original");
  if (chmod(Copy.c_str(), st.st_mode & 07777) != 0)
    throw EDatabaseError("Cannot compact '" + Original +
                         "': the compacted file could not be given the mode of the original");
}

}  // namespace

bool TMoxAdoDatabase::IsServerProvider() const {
  const Ado::ProviderInfo* p = Ado::FindProvider(FProvider);
  return p && p->Name == "PostgreSQL";
}

void TMoxAdoDatabase::CompactServerDatabase() {
  // The server gives the room of replaced rows back for reuse (VACUUM) while
  // everybody goes on working; rewriting tables whole would lock their users out.
  auto c = std::make_shared<Ado::Connection>();
  c->Open(FConnectionString, FUserName, FPassword);
  try {
    std::string tables;
    std::shared_ptr<Ado::Recordset> rs = c->OpenSchema(Ado::adSchemaTables);
    for (; !rs->IsEOF(); rs->MoveNext())
      if (rs->Fields().Item("TABLE_TYPE").Value().AsString() != "VIEW")
        tables += (tables.empty() ? "" : ", ") +
                  Ado::QuoteIdentifier(rs->Fields().Item("TABLE_NAME").Value().AsString());
    if (!tables.empty()) c->Execute("VACUUM (ANALYZE) " + tables);
  } catch (...) {
    c->Close();
    throw;
  }
  c->Close();
}

void TMoxAdoDatabase::CompactDatabase(
    const std::string& FileName, const std::string& SystemDatabase, const std::string& EngineType,
    const std::string& NewEngineType, const std::string& UserName, const std::string& Password,
    const std::string& DatabasePassword, const std::string& NewDatabasePassword, bool Encrypt,
    bool Decrypt, const std::string& LocaleID) {
  // A database on a server is compacted by the server, in place.
  if (IsServerProvider() && !FileExists(FileName)) {
    CompactServerDatabase();
    return;
  }
  if (!FJetEngine)
    throw EDatabaseError("Cannot compact the database: the compaction engine is not available");
  if (IsFileOpen(FileName))
    throw EDatabaseError("Cannot compact the database '" + FileName +
                         "' while a connection has it open");
  // The file itself, wherever a link leads: the link stays a link.
  const std::string target = Ado::RealFileName(FileName);
  std::string folder = ExtractFilePath(target);
  if (folder.empty()) folder = IncludeTrailingPathDelimiter(GetCurrentDir());
  Ado::CompactionFile marker(target);
  std::string copy = CreateTempFile(folder, ExtractFileName(target) + ".compact-");
  if (copy.empty() || marker.Name().empty())
    throw EDatabaseError("Cannot create a temporary file in '" + folder + "' for compaction");
  DeleteFile(copy);  // only the name is reserved: the engine refuses an existing file

  std::string sourceOptions, targetOptions;
  AddOption(sourceOptions, "User Id", UserName);
  AddOption(sourceOptions, "Password", Password);
  AddOption(sourceOptions, "Jet OLEDB:Database Password", DatabasePassword);
  AddOption(sourceOptions, "Jet OLEDB:System Database", SystemDatabase);
  AddOption(sourceOptions, "Jet OLEDB:Engine Type", EngineType);
  AddOption(targetOptions, "Jet OLEDB:Database Password", NewDatabasePassword);
  AddOption(targetOptions, "Locale Identifier", LocaleID);
  if (Encrypt) targetOptions += ";Jet OLEDB:Encrypt Database=True";
  if (Decrypt) targetOptions += ";Jet OLEDB:Encrypt Database=False";
  AddOption(targetOptions, "Jet OLEDB:Engine Type",
            NewEngineType.empty() ? EngineType : NewEngineType);
  std::string source = kJetPrefix + QuoteConnectionValue(target) + sourceOptions;

  auto step = [&](TCompactStep Step) {
    if (CompactStepHook) CompactStepHook(Step, copy);
  };
  std::shared_ptr<Ado::Connection> writeLock;
  try {
    // The original's write lock, held from before the copy until the rename, keeps
    // other processes from committing changes that the copy would not hold. A lock
    // taken on a file that another compaction replaced meanwhile is taken again.
    for (int attempt = 0;; ++attempt) {
      auto before = FileIdentity(target);
      writeLock = std::make_shared<Ado::Connection>();
      writeLock->SetConnectionString(source);
      writeLock->Open();
      writeLock->Execute("BEGIN IMMEDIATE");
      if (FileIdentity(target) == before) break;
      ReleaseLock(writeLock);
      if (attempt == 3)
        throw EDatabaseError("The database '" + FileName + "' is being compacted by someone else");
    }
    // Under the lock no other compaction of this file runs: what is unlocked is
    // left over from one that was killed.
    Ado::RemoveStaleCompactionFiles(target);
    FJetEngine->CompactDatabase(source, kJetPrefix + QuoteConnectionValue(copy) + targetOptions);
    step(TCompactStep::Copied);
    CheckCopy(source, kJetPrefix + QuoteConnectionValue(copy));
    KeepModeAndOwner(target, copy);
    step(TCompactStep::Checked);
    if (!FlushFileToDisk(copy) || !FlushDirectoryToDisk(folder))
      throw EDatabaseError("Cannot flush the compacted database to disk");
    step(TCompactStep::Flushed);
    if (!RenameFile(copy, target))
      throw EDatabaseError("Cannot put the compacted database in place of '" + FileName + "'");
  } catch (...) {
    DeleteFile(copy);
    ReleaseLock(writeLock);
    throw;
  }
  ReleaseLock(writeLock);
  FlushDirectoryToDisk(folder);  // the rename is done; this only makes it durable sooner
  step(TCompactStep::Renamed);
}
