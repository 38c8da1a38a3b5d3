// The body of a refused upload, as any server may send it: reading it never
// crashes nor ends the process, and a body that is no error document leaves
// every member empty.
#include <cstdlib>

#include "Core/Framework/Net/S3ErrorReply.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzText_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzTextMaxBytes) return 0;

  S3ErrorReply reply;
  reply.code = _("left over");
  FuzzText text(data, size);
  bool isError = S3ErrorReply_Parse(StringRef(text.Data(), text.Length()), reply);
  if (!isError && !(reply.code.IsEmpty() && reply.message.IsEmpty() && reply.stringToSignBytes.IsEmpty()))
    std::abort();
  // What it read is whole text that can be printed and compared.
  if (reply.stringToSignBytes.Length() > text.Length()) std::abort();
  return 0;
}
