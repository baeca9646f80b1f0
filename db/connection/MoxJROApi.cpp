/*
 * Creates the compaction engine through one process-wide, replaceable factory and falls back to a
 * plain Ado::JetEngine while none is set.
 */
#include "db/connection/MoxJROApi.h"

#include "platform/ado/JetEngine.h"

namespace {
std::function<std::unique_ptr<Ado::JetEngine>()>& Factory() {
  static std::function<std::unique_ptr<Ado::JetEngine>()> factory;
  return factory;
}
}  // namespace

std::unique_ptr<Ado::JetEngine> CoJetEngine::Create() {
  return Factory() ? Factory()() : std::make_unique<Ado::JetEngine>();
}

void CoJetEngine::SetFactory(std::function<std::unique_ptr<Ado::JetEngine>()> F) {
  Factory() = std::move(F);
}
