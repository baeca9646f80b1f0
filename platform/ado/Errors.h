// The error collection of a Connection: every failure of an operation on the
// connection or on a Recordset, Command or Catalog that uses it leaves one Error
// here (the collection is cleared when the next failure is recorded) and raises an
// EOleException whose ErrorCode equals the Error's Number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ado {

struct Error {
  int32_t Number = 0;  // HRESULT-style code, e.g. DB_E_DELETEDROW
  std::string SQLState;
  int32_t NativeError = 0;  // SQLite's extended result code, or 0
  std::string Source;
  std::string Description;
  std::string HelpFile;
  int HelpContext = 0;
};

class Errors {
 public:
  // Nothing to fetch: the collection is always current.
  void Refresh() {}
  int Count() const { return static_cast<int>(FItems.size()); }
  // 0-based; out of range raises EOleException adErrItemNotFound.
  const Error& Item(int Index) const;
  const Error& operator[](int Index) const { return Item(Index); }
  void Clear() { FItems.clear(); }
  void Add(Error E) { FItems.push_back(std::move(E)); }

 private:
  std::vector<Error> FItems;
};

}  // namespace Ado
