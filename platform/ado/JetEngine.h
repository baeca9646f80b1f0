// The compaction engine: writes a compacted copy of a database file to a new file.
#pragma once

#include <functional>
#include <string>

namespace Ado {

class Connection;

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
