#pragma once
// Message digests over OpenSSL's digest interface, as a small incremental
// API. A context records its algorithm and refuses use once finished.
#include "Core/Lib/Types.h"

struct evp_md_ctx_st;

namespace Hash {

enum Method : int32 {
  kSHA = 0,  // SHA-256
  kMD5 = 1
};

// The largest digest OpenSSL produces (EVP_MAX_MD_SIZE).
constexpr uint32 kMaxDigestSize = 64;

struct Digest {
  uint8 bytes[kMaxDigestSize] = {};
  uint32 size = 0;  // leading bytes of `bytes` that hold the digest
};

// The OpenSSL digest context a running hash owns; null when not running.
struct Handle {
  evp_md_ctx_st* ctx = nullptr;
  bool IsValid() const { return ctx != nullptr; }
};

typedef void (*UpdateFunction)(Handle& handle, const void* data, uint32 size);

// One running hash, a plain value on its owner's stack. Destroying a context
// that is still running finishes it quietly into a discarded digest.
struct Context {
  Method method = kMD5;
  Handle handle;
  UpdateFunction update = nullptr;

  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

void Begin(Context& context, Method method);
void Update(Context& context, const void* data, uint32 size);
// Writes the digest and ends the context; finishing twice is an assertion.
void Finish(Context& context, Digest& digest);

}  // namespace Hash
