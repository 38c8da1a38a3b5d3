#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Reporter/ReporterMain.h"

namespace {

// A name absent from the version table yields an empty string, so the banner still prints, with a
// blank line in its place.
StringRef VersionValue(const Dictionary<String, String>& version, const StringRef& name) {
  const auto* entry = version.Find(name);
  return entry ? entry->value.ToRef() : String::EmptyStr;
}

}  // namespace

int32 Reporter_PrintBanner() {
  Dictionary<String, String> version = Framework_GetVersionInfo();
  Output_Print(Format(_("{0}\n{1}\n")) << VersionValue(version, _("ProductName"))
                                       << VersionValue(version, _("LegalCopyright")));
  return 0;
}
