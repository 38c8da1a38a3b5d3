/*
 * Resolves each named setting from two sources in a fixed order: a non-empty environment variable
 * wins, otherwise the member of the same name in a JSON file that the constructor parses once.
 * FindFile picks that file by probing the executable's folder and then each platform settings
 * place in turn. Text, Count and Choice share the environment-then-file lookup, while FileText
 * reads only the parsed document, which stays unused unless ReadFile succeeded. Invalid values are
 * reported by name and leave the caller's default in place.
 */
#include "Core/Framework/Net/SettingSources.h"

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/PathSeparator.h"
#include "Core/Platform/Process.h"
#include "Core/Platform/SettingsFolders.h"

namespace {

constexpr tchar kSettingsFileName[] = u"S3Dropvane.json";
constexpr char kProductName[] = "S3Dropvane";
constexpr char kSettingsFileNameUtf8[] = "S3Dropvane.json";

// Counts are seconds and bytes per second: nine digits are plenty.
constexpr int64 kMaxCount = 999999999;

// Accepts one to nine ASCII digits and nothing else, so signs, spaces and decimal points fail;
// nine digits cap the result at kMaxCount, which also fits an int32. Example: "120" builds 1, then
// 12, then 120.
bool ReadCount(const StringRef& text, int64& number) {
  if (text.IsEmpty() || text.Length() > 9) return false;
  number = 0;
  for (int32 i = 0; i < text.Length(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    number = number * 10 + (text[i] - u'0');
  }
  return true;
}

}  // namespace

String SettingSources::ProgramFile() {
  return FindFile(StringRef(Framework_GetExecutableDir()));
}

String SettingSources::FindFile(const StringRef& programFolder) {
  String beside{programFolder};
  // A separator is added only when the folder lacks a trailing one; an empty folder leaves the
  // bare file name.
  if (!beside.IsEmpty() && beside[beside.Length() - 1] != Platform::kPathSeparator)
    beside += Platform::kPathSeparator;
  beside += StringRef(kSettingsFileName);
  if (FS_Core::IsFile(beside)) return beside;

  ToUtf8 folder(programFolder, TextForm::kSystemName);
  char path[4096];
  for (int32 place = 0; place < Platform::kSettingsPlaceCount; ++place) {
    // A place whose path cannot be built is skipped rather than ending the search; the path must
    // fit in 4096 bytes.
    if (Platform::SettingsFilePath(place, folder.Data(), kProductName, kSettingsFileNameUtf8,
                                   path, sizeof(path))
            .Failed())
      continue;
    FromUtf8 text{NarrowStringRef(path), TextForm::kSystemName};
    String candidate(text.Ref());
    if (FS_Core::IsFile(candidate)) return candidate;
  }
  // No place had the file: the path beside the program is still returned, so the constructor's
  // missing-file case applies.
  return beside;
}

SettingSources::SettingSources(const StringRef& settingsFile) : filePath(settingsFile) {
  ReadFile();
}

bool SettingSources::Text(const char* name, String& value) {
  const char* fromEnvironment = Platform::GetEnvironment(name);
  // An empty variable counts as unset, so the file's value is used instead.
  if (fromEnvironment && fromEnvironment[0] != 0) {
    value = String(NarrowStringRef(fromEnvironment));
    return true;
  }
  return FileText(name, value);
}

bool SettingSources::FileText(const char* name, String& value) {
  JsonValue* member = FileMember(name);
  if (!member) return false;
  if (!member->IsString()) {
    Output_Error(Format(_("{0}: the setting {1} must be text; it is ignored"))
                 << filePath << NarrowStringRef(name));
    return false;
  }
  value = member->GetString();
  // An empty string member also yields false, though value has then been set to empty.
  return !value.IsEmpty();
}

void SettingSources::Count(const char* name, int32& value) {
  int64 number = 0;
  bool valid = false;
  const char* fromEnvironment = Platform::GetEnvironment(name);
  // A set variable decides alone: if its digits are invalid the file is not consulted and the
  // default stays.
  if (fromEnvironment && fromEnvironment[0] != 0) {
    valid = ReadCount(String(NarrowStringRef(fromEnvironment)), number);
  } else if (JsonValue* member = FileMember(name)) {
    if (member->GetType() == JsonValueType::kInt) {
      number = member->GetInt();
      // A JSON integer needs its own range check, since ReadCount's length test does not apply to
      // it; -5 and 1000000000 both fail here.
      valid = number >= 0 && number <= kMaxCount;
    } else {
      valid = member->IsString() && ReadCount(member->GetString(), number);
    }
  } else {
    // Set in neither source: the caller's value stays and nothing is reported.
    return;
  }
  if (!valid) {
    Output_Error(Format(_("The setting {0} must be a whole number from 0 to {1}; "
                          "the default is used"))
                 << NarrowStringRef(name) << kMaxCount);
    return;
  }
  value = int32(number);
}

int32 SettingSources::Choice(const char* name, const StringRef& first, const StringRef& second) {
  String text;
  if (!Text(name, text)) return 0;
  if (String::ICompare(text, first) == 0) return 1;
  if (String::ICompare(text, second) == 0) return 2;
  Output_Error(Format(_("The setting {0} must be \"{1}\" or \"{2}\"; the default is used"))
               << NarrowStringRef(name) << first << second);
  return 0;
}

void SettingSources::ReadFile() {
  if (!FS_Core::IsFile(filePath)) return;
  // The parser would show the offending line, and the file may hold a
  // secret: it reads silently and the error below names only the file.
  if (!file.ParseFromFile(filePath, JsonDocument::Reports::kSilent)) {
    Output_Error(Format(_("{0} is not a valid JSON settings file; its settings are ignored"))
                 << filePath);
    file.Clear();
    return;
  }
  // Set only after a successful parse, so FileMember finds nothing for a missing or malformed
  // file.
  fileRead = true;
}

JsonValue* SettingSources::FileMember(const char* name) const {
  if (!fileRead) return nullptr;
  return file.Get(String(NarrowStringRef(name)));
}
