// Connection strings: parsing any text is stable (parsing the rebuilt items gives
// the same items), and any value written with QuoteConnectionValue stays one item
// that reads back unchanged, whatever quotes and separators it holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db/connection/MoxAdoUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string text(reinterpret_cast<const char*>(Data), Size);
  TStringList items, again;
  ParseConnectionString(text, items);
  ParseConnectionString(JoinConnectionItems(items), again);
  if (!items.Equals(again)) std::abort();

  std::string value = text.substr(0, text.find('\n'));
  std::string s = "Provider=P;Data Source=" + QuoteConnectionValue(value) + ";Mode=Read";
  ParseConnectionString(s, items);
  if (items.Count() != 3 || items.Values("Mode") != "Read") std::abort();
  int i = items.IndexOfName("Data Source");
  if (i != 1 || UnquoteConnectionValue(items.ValueFromIndex(i)) != value) std::abort();
  return 0;
}
