// Uploads one file as one S3 object the way the reporter does: the framework
// started as in ReporterMain, the certificates installed from the resource
// bundle, the settings loaded from the environment (and S3Dropvane.json
// beside the program), then one AWS_Request::PutFile. Prints how long the
// upload took (hashing the file included) and exits 0 when S3 accepted it,
// 1 otherwise. upload_bench.sh runs it beside curl and s3cmd.
//
// Usage: upload_put -file PATH -key KEY [framework options]
#include <cfenv>
#include <chrono>

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Net/S3Settings.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonValue.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Framework/ArgumentVector.h"
#include "Reporter/ReporterMain.h"

namespace {

int32 Upload() {
  String file = GetString(_("-file"));
  String key = GetString(_("-key"));
  if (file.IsEmpty() || key.IsEmpty()) {
    Output_Error(_("upload_put: usage: upload_put -file PATH -key KEY"));
    return 1;
  }
  S3Settings settings;
  if (!Reporter_LoadUploadSettings(settings)) return 1;

  auto start = std::chrono::steady_clock::now();
  bool sent = Reporter_UploadArchive(settings, file, key);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!sent) {
    Output_Error(Format(_("upload_put: {0} was not accepted")) << key);
    return 1;
  }
  Output_Print(Format(_("upload_put: PutFile {0} in {1%.3} s\n")) << key << seconds);
  return 0;
}

int32 UploadMain(int32 argc, const tchar* const* argv) {
  Framework_PreInit(argv, argc, kFrameworkNoAutoHelp);
  Framework_Init(argv, argc);
  std::fesetround(FE_TOWARDZERO);
  JsonValue::Init();

  int32 exitCode = 1;
  if (Reporter_InstallCertificates()) exitCode = Upload();

  JsonValue::Shutdown();
  Framework_Shutdown();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  ArgumentVector arguments(argc, argv);
  return UploadMain(arguments.Count(), arguments.Values());
}
