#include "Core/Framework/Net/Certificates.h"
#include "Core/Zips/ResourceBundle.h"
#include "Reporter/ReporterMain.h"

bool Reporter_InstallCertificates() {
  ResourceBundle bundle;
  // The resource loader says why when there is none.
  if (!bundle.Open(_("BUNDLE"))) return false;
  // A missing entry reads as empty text, which installs nothing: the run
  // goes on without trusted authorities of its own.
  NarrowString certificates = bundle.Read(_("global_cacert.pem"));
  bundle.Release();
  return Framework_InstallCertificates(certificates);
}
