/*
 * Loads the S3 upload settings, refuses when any required value is missing, and installs a site's
 * extra certificate bundle when one is named. It then sends one archive file to the bucket under a
 * given key. Reporter_LoadUploadSettings must have succeeded before its settings are passed to
 * Reporter_UploadArchive.
 */
#include "Core/Framework/Checkpoint.h"
#include "Core/Framework/Net/AWS_Request.h"
#include "Core/Framework/Net/Certificates.h"
#include "Core/Framework/Net/S3Settings.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Reporter/ReporterMain.h"

bool Reporter_LoadUploadSettings(S3Settings& settings) {
  settings = S3Settings_Load();
  String missing = S3Settings_Missing(settings);
  if (!missing.IsEmpty()) {
    Output_Error(Format(_("Cannot upload: no value for {0} (set in the environment or in "
                          "S3Dropvane.json beside the program)"))
                 << missing);
    return false;
  }
  // A site's own authority, beside the ones the program carries.
  if (!settings.caBundle.IsEmpty() && !Framework_InstallCertificateFile(settings.caBundle)) {
    Output_Error(_("Cannot upload: the certificates named by AWS_CA_BUNDLE could not be installed"));
    return false;
  }
  return true;
}

bool Reporter_UploadArchive(const S3Settings& settings, const StringRef& path,
                            const StringRef& key) {
  Framework_Checkpoint("upload-starting");
  AWS_Request request(key, settings.bucket, settings);
  bool sent = request.PutFile(path, _("application/octet-stream"));
  // "upload-starting" is marked on every attempt but "upload-done" only when the file was sent.
  if (sent) Framework_Checkpoint("upload-done");
  return sent;
}
