#pragma once
// The MD5 module behind Hash::kMD5.
#include "Core/Lib/Hash/Hash.h"

namespace MD5 {

void Begin(Hash::Handle& handle);
void Update(Hash::Handle& handle, const void* data, uint32 size);
void Finish(Hash::Handle& handle, Hash::Digest& digest);

}  // namespace MD5
