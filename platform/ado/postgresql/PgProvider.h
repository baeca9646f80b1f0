// The server provider's entry points, for the provider registry.
#pragma once

#include "platform/ado/detail/Provider.h"

namespace Ado::Detail {

extern const ProviderOps kPostgresProvider;

}  // namespace Ado::Detail
