// One upload by AWS_Request::PutFile, for upload_bench.sh: the same file and
// server as the peers it is compared with. Credentials come from
// AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, as for every AWS tool.
//
// Usage: upload_put ENDPOINT BUCKET KEY FILE
// Exit code 0 when the server accepted the object, else 1.
#include <cstdio>
#include <cstdlib>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Net/AWS_Request.h"
#include "Core/Framework/Net/Net_Core.h"

namespace {

String FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return String(NarrowStringRef(value ? value : ""));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: upload_put ENDPOINT BUCKET KEY FILE\n");
    return 1;
  }
  Mem::Init(0, nullptr);
  Net_Init();
  const tchar* args[] = {u"upload_put"};
  FS_Init(1, args);
  int result = 1;
  {
    S3Settings settings;
    settings.accessKeyId = FromEnvironment("AWS_ACCESS_KEY_ID");
    settings.secretAccessKey = FromEnvironment("AWS_SECRET_ACCESS_KEY");
    settings.region = u"us-east-1";
    settings.endpointUrl = String(NarrowStringRef(argv[1]));
    settings.bucket = String(NarrowStringRef(argv[2]));
    settings.addressing = S3Addressing::kPathStyle;
    AWS_Request request(String(NarrowStringRef(argv[3])), settings.bucket, settings);
    if (request.PutFile(String(NarrowStringRef(argv[4])), u"application/octet-stream")) result = 0;
  }
  FS_Shutdown();
  Net_Shutdown();
  Mem::Shutdown();
  return result;
}
