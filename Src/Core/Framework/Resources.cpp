#include "Core/Framework/Resources.h"

namespace {
// Constant-initialised, so a registration during static initialisation of
// another file always finds it ready.
constinit const ResourceTable* registeredTable = nullptr;
}  // namespace

ResourceTableRegistration::ResourceTableRegistration(const ResourceTable* table) {
  registeredTable = table;
}

const ResourceTable* Resources_GetTable() { return registeredTable; }
