#pragma once
// Where the program's settings are looked up: the environment first, then a
// JSON settings file (a member named like the variable). Error lines name a
// setting, never its value, since some settings are secrets.
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Text/String.h"

class SettingSources {
 public:
  // The program's settings file "S3Dropvane.json": the first that exists of
  // the one beside the executable, the user's (XDG_CONFIG_HOME, else
  // ~/.config, then "S3Dropvane/S3Dropvane.json"), the installation's
  // (<prefix>/etc for a program in <prefix>/bin) and the system's (/etc).
  // With none, the one beside the executable (which need not exist).
  static String ProgramFile();
  // The same search for another program folder.
  static String FindFile(const StringRef& programFolder);

  // Reads the settings file now; a missing file is no error, a malformed one
  // is named in an error line and ignored.
  explicit SettingSources(const StringRef& settingsFile);

  // The first non-empty value of `name`; false when no source has one.
  bool Text(const char* name, String& value);
  // The same from the settings file alone, for names that are no
  // environment variable's.
  bool FileText(const char* name, String& value);
  // A count: decimal digits in the environment, a number or digits in the
  // file. Anything else is reported and leaves `value` as it was.
  void Count(const char* name, int32& value);
  // One of two words (any letter case); anything else is reported.
  // 0: not set or not valid, 1: first, 2: second.
  int32 Choice(const char* name, const StringRef& first, const StringRef& second);

 private:
  void ReadFile();
  JsonValue* FileMember(const char* name) const;

  String filePath;
  JsonDocument file;
  bool fileRead = false;
};
