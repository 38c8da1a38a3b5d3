#pragma once
// MurmurHash3, x86 32-bit variant: the archive's name hash.
#include "Core/Lib/Types.h"

void MurmurHash3_32(const void* key, int32 length, uint32 seed, uint32* out);
