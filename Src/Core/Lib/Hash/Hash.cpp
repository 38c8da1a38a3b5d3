/*
 * Dispatches the generic hash calls to the SHA or MD5 module. Begin stores the method and that
 * module's update function in the context, Update calls through the pointer, and Finish dispatches
 * on the stored method.
 */
#include "Core/Lib/Hash/Hash.h"

#include "Core/Framework/Assert.h"
#include "Core/Lib/Hash/MD5.h"
#include "Core/Lib/Hash/SHA.h"

namespace Hash {

namespace {

// A method value outside the enum falls through the switch to the fatal error.
void FinishByMethod(Method method, Handle& handle, Digest& digest) {
  switch (method) {
    case kSHA: SHA::Finish(handle, digest); return;
    case kMD5: MD5::Finish(handle, digest); return;
  }
  Framework_FatalError(_("Unknown Hash::Method"));
}

}  // namespace

// A context that was never begun, or was already finished, has a null handle and needs no cleanup.
Context::~Context() {
  if (!handle.IsValid()) return;
  Digest discarded;
  FinishByMethod(method, handle, discarded);
}

void Begin(Context& context, Method method) {
  // Beginning over a running hash would lose its OpenSSL context.
  VX_ASSERT(!context.handle.IsValid(), "Hash already running");
  context.method = method;
  switch (method) {
    case kSHA:
      SHA::Begin(context.handle);
      context.update = SHA::Update;
      return;
    case kMD5:
      MD5::Begin(context.handle);
      context.update = MD5::Update;
      return;
  }
  Framework_FatalError(_("Unknown Hash::Method"));
}

void Update(Context& context, const void* data, uint32 size) {
  VX_ASSERT(context.update != nullptr, "Hash not begun");
  context.update(context.handle, data, size);
}

void Finish(Context& context, Digest& digest) { FinishByMethod(context.method, context.handle, digest); }

}  // namespace Hash
