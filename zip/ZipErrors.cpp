// The engine's error types.
#include "zip/ZipErrors.h"

namespace {

std::string ListFailures(const std::vector<TZipFailure>& Failures) {
  std::string text = "These entries were not extracted:";
  for (const TZipFailure& f : Failures) text += "\n" + f.Message;
  return text;
}

}  // namespace

// Exactly one failure lends its own code; any other count gives zeDamaged. The base is built
// first, so it reads Failures before the move empties it.
EZipExtractError::EZipExtractError(std::vector<TZipFailure> Failures)
    : EZipError(Failures.size() == 1 ? Failures.front().Code : zeDamaged, ListFailures(Failures)),
      FFailures(std::move(Failures)) {}
