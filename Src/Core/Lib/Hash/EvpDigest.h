#pragma once
// The one OpenSSL digest context behind every hash method: the methods differ
// only in the algorithm they hand to Begin. Callers check the handle first, so
// a misuse is reported against the method's own module.
#include "Core/Lib/Hash/Hash.h"

typedef struct evp_md_st EVP_MD;

namespace EvpDigest {

void Begin(Hash::Handle& handle, const EVP_MD* algorithm);
void Update(Hash::Handle& handle, const void* data, uint32 size);
void Finish(Hash::Handle& handle, Hash::Digest& digest);

}  // namespace EvpDigest
