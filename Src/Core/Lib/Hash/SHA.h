#pragma once
// The SHA module behind Hash::kSHA (SHA-256).
#include "Core/Lib/Hash/Hash.h"

namespace SHA {

void Begin(Hash::Handle& handle);
void Update(Hash::Handle& handle, const void* data, uint32 size);
void Finish(Hash::Handle& handle, Hash::Digest& digest);

}  // namespace SHA
