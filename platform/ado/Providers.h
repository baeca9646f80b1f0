// The provider registry: which providers exist (the root enumerator's sources
// rowset), lookup by name, and reading and writing data-link (".udl") files.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Ado {

class Recordset;

struct ProviderInfo {
  std::string Name;         // SOURCES_NAME, the ProgID callers use
  std::string ParseName;    // SOURCES_PARSENAME, a class id text
  std::string Description;  // SOURCES_DESCRIPTION
  int Type = 1;             // SOURCES_TYPE: 1 data provider
  bool IsParent = false;    // SOURCES_ISPARENT
};

// Every registered provider, data providers first ("Microsoft.Jet.OLEDB.4.0", the
// embedded SQLite files; "PostgreSQL", a database on a PostgreSQL server), then
// "MSPersist".
//
// The items of a "PostgreSQL" connection string: "Data Source" (host, host:port,
// [IPv6]:port, or the folder of the server's Unix socket, optionally :port),
// "Initial Catalog" (the database), "User ID", "Password", "SSL Mode" (given to the
// client library as it stands; its default otherwise), "Connect Timeout" (seconds;
// default the connection's ConnectionTimeout) and "Application Name". What is not
// given comes from the client library's usual sources (PGHOST, PGPORT, PGUSER,
// PGPASSFILE and ~/.pgpass, ...). CommandTimeout is how long a statement waits
// for another session's locks.
const std::vector<ProviderInfo>& RegisteredProviders();
// The provider for a name, ignoring case and an optional ".1" suffix; nullptr when
// unknown.
const ProviderInfo* FindProvider(const std::string& Name);
// The root enumerator's sources rowset: an open client recordset with the columns
// SOURCES_NAME, SOURCES_PARSENAME, SOURCES_DESCRIPTION, SOURCES_TYPE, SOURCES_ISPARENT
// and one row per data provider (the persistence provider is not enumerated; it is
// reached by name).
std::shared_ptr<Recordset> EnumerateSources();

// The connection string of a data-link file: a text file in UTF-16LE with a byte
// order mark, or UTF-8 (with or without one), holding the "[oledb]" header, comment
// lines starting with ";" and the string on the first other line. A file that cannot
// be read, or lacks the header, raises EOleException with a clear message.
std::string ReadDataLinkFile(const std::string& FileName);
// Writes such a file (UTF-16LE with a byte order mark).
void WriteDataLinkFile(const std::string& FileName, const std::string& ConnectionString);

}  // namespace Ado
