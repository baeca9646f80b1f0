// The criteria language of Filter and Find: any text either parses or raises the
// provider's error, and a parsed tree evaluates on a row without failing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ado/Criteria.h"
#include "platform/rtl/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Text(reinterpret_cast<const char*>(Data), Size);
  try {
    Ado::Criteria C = Ado::Criteria::Parse(Text);
    C.Bind([](const std::string& Name) { return static_cast<int>(Name.size() % 3); });
    Ado::Variant Row[3] = {Ado::Variant(42), Ado::Variant("Some text"), Ado::Variant::Null()};
    C.MatchesRef([&](int I) -> const Ado::Variant& { return Row[I]; });
  } catch (const EOleException&) {
  }
  Ado::LikeMatch(Text, Text.substr(0, Size / 2));
  return 0;
}
