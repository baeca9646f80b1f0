// The compaction engine: writes a compacted copy of a database file to a new file.
#pragma once

#include <functional>
#include <string>

namespace Ado {

class Connection;

// The temporary files of a compaction of one database: "<name>.compact-<unique>.tmp"
// in its folder. The compaction that makes one holds it locked (flock) for as long
// as it runs, so that a file nobody holds is known to be left by a compaction that
// was killed. Database names the real file (see RealFileName).
class CompactionFile {
 public:
  // Creates a new, empty one; Name() is empty when none could be made.
  explicit CompactionFile(const std::string& Database);
  ~CompactionFile();  // lets go of the lock; the file is deleted when Keep was not called
  CompactionFile(const CompactionFile&) = delete;
  CompactionFile& operator=(const CompactionFile&) = delete;
  const std::string& Name() const { return FName; }
  // The file stays when this object goes (it was given another name meanwhile).
  void Keep() { FKeep = true; }

 private:
  std::string FName;
  int FLock = -1;
  bool FKeep = false;
};

// The file a name leads to after symbolic links are followed (the name itself when
// it leads nowhere).
std::string RealFileName(const std::string& FileName);
// Whether a compaction of the database holds one of its compaction files.
bool CompactionRunning(const std::string& Database);
// Deletes the compaction files of the database that nobody holds; answers how many.
int RemoveStaleCompactionFiles(const std::string& Database);

class JetEngine {
 public:
  // Source and Destination are connection strings ("Provider=...;Data Source=...").
  // The destination must not exist yet ("Database already exists."). The copy is
  // written with VACUUM INTO to a temporary name beside the destination, flushed, and
  // renamed to the destination in one step, so a failure never leaves a partial
  // destination. This provider does not encrypt: "Jet OLEDB:Encrypt Database=True"
  // or a non-empty "Jet OLEDB:Database Password" on either side is refused. The
  // source file is never changed.
  void CompactDatabase(const std::string& Source, const std::string& Destination);
  // Nothing is cached beyond SQLite's own page cache, which follows other
  // connections' changes by itself; kept for callers that ask for it.
  void RefreshCache(Connection& Connection);

  // Test seam: called before the final rename; raising from it aborts the compaction.
  std::function<void(const std::string& TempName)> BeforeRename;
};

}  // namespace Ado
