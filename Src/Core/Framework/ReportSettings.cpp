#include "Core/Framework/ReportSettings.h"

#include "Core/Lib/Text/String.h"
#include "Core/Platform/Process.h"

namespace {

constexpr int32 kCapacity = kReportSettingLength + 1;

tchar component[kCapacity];
tchar server[kCapacity];
tchar database[kCapacity];
tchar collection[kCapacity];

// The database server is a deployment setting: it comes from the
// environment. Without one, crash records name a local server, which harms
// nobody.
constexpr const char* kServerVariable = "VX_CRASH_DB_SERVER";
constexpr const char16_t* kPlaceholderServer = u"mongodb://127.0.0.1:27017";

void Copy(tchar* target, const StringRef& text) {
  int32 count = text.Length() < kReportSettingLength ? text.Length() : kReportSettingLength;
  for (int32 i = 0; i < count; ++i) target[i] = text[i];
  target[count] = 0;
}

// Converts without the memory system (this runs before it exists): the
// environment value is cut so the converter's inline buffer always holds it.
void CopyUtf8(tchar* target, const char* text) {
  char cut[kReportSettingLength * 3 + 1];
  int32 length = 0;
  while (text[length] && length < int32(sizeof(cut)) - 1) {
    cut[length] = text[length];
    ++length;
  }
  cut[length] = 0;
  FromUtf8 wide{NarrowStringRef(cut, length)};
  Copy(target, wide.Ref());
}

void SetDefaults() {
  Copy(component, _("Unknown"));
  Copy(database, _("crashes"));
  Copy(collection, _("Unknown"));
  char value[kReportSettingLength * 3 + 1];
  if (Platform::ReadEnvironment(kServerVariable, value, sizeof(value)) && value[0] != 0)
    CopyUtf8(server, value);
  else
    Copy(server, StringRef(kPlaceholderServer));
}

tchar* SettingFor(const tchar* argument) {
  StringRef option(argument);
  if (String::ICompare(option, _("-component")) == 0) return component;
  if (String::ICompare(option, _("-server")) == 0) return server;
  if (String::ICompare(option, _("-database")) == 0) return database;
  if (String::ICompare(option, _("-collection")) == 0) return collection;
  return nullptr;
}

}  // namespace

const tchar* Framework_GetComponent() { return component; }
const tchar* Framework_GetServer() { return server; }
const tchar* Framework_GetDatabase() { return database; }
const tchar* Framework_GetCollection() { return collection; }

void ReportSettings_Read(const tchar* const* argv, int32 argc) {
  SetDefaults();
  // Every position is looked at as an option name, values included, as the
  // crash capture has always read them.
  for (int32 i = 1; i + 1 < argc; ++i) {
    if (tchar* setting = SettingFor(argv[i])) Copy(setting, StringRef(argv[i + 1]));
  }
}
