// Creation of the compaction engine. The engine may be absent (its creation fails);
// the connection then refuses to compact. The factory can be replaced, for instance
// to run a program as if the engine were missing.
#pragma once

#include <functional>
#include <memory>

namespace Ado {
class JetEngine;
}

struct CoJetEngine {
  // Raises when the engine cannot be created.
  static std::unique_ptr<Ado::JetEngine> Create();
  // Replaces the factory; an empty function restores the services' engine.
  static void SetFactory(std::function<std::unique_ptr<Ado::JetEngine>()> Factory);
};
