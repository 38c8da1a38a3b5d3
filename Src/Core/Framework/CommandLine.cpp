/*
 * Holds the run's options in a file-local dictionary that Framework_GetCommandLine exposes; the
 * typed readers and the option printer read only that store, so it must go through
 * CommandLine_Parse before they return anything but defaults.
 */
#include "Core/Framework/CommandLine.h"

#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"

namespace {
CommandLine commandLine;
}  // namespace

CommandLine& Framework_GetCommandLine() { return commandLine; }

void CommandLine_Parse(CommandLine& store, const tchar* const* argv, int32 argc) {
  for (int32 i = 1; i < argc; ++i) {
    StringRef argument(argv[i]);
    // The counter restarts for each argument: a third "-x" probes "-x" and "-x1" before taking
    // "-x2".
    int32 counter = 1;
    String name(argument);
    // A repeated option gets the next free numbered name: -x, -x1, -x2, ...
    while (store.Contains(name)) {
      Format numbered(_("{0}{1}"));
      numbered << argument << counter;
      name = numbered.ToString();
      ++counter;
    }
    bool isOption = argument.Length() > 0 && argument[0] == _c('-');
    // A value never starts with '-': "-n -5" is two bare flags.
    if (isOption && i + 1 < argc && argv[i + 1][0] != _c('-')) {
      // Consuming the value here keeps the loop from reading it as an argument of its own.
      String value{StringRef(argv[++i])};
      value.StripQuotes();
      store.Set(name, value);
    } else {
      // Bare words, a flag followed by another option and a flag ending the line all get "1".
      store.Set(name, String(_("1")));
    }
  }
}

String GetString(const StringRef& name, const StringRef& defaultValue) {
  const CommandLine::Entry* entry = commandLine.Find(name);
  return entry ? entry->value : String(defaultValue);
}

int64 GetInt64(const StringRef& name, int64 defaultValue) {
  const CommandLine::Entry* entry = commandLine.Find(name);
  return entry ? Text_ToInt64(entry->value) : defaultValue;
}

int32 GetInt(const StringRef& name, int32 defaultValue) {
  const CommandLine::Entry* entry = commandLine.Find(name);
  return entry ? Text_ToInt32(entry->value) : defaultValue;
}

bool GetBool(const StringRef& name, bool defaultValue) {
  const CommandLine::Entry* entry = commandLine.Find(name);
  if (!entry) return defaultValue;
  // Case is ignored, so "TRUE" counts; anything else goes through the number reader, so "2" is
  // true.
  if (String::ICompare(entry->value, _("true")) == 0) return true;
  if (String::ICompare(entry->value, _("false")) == 0) return false;
  return Text_ToInt32(entry->value) != 0;
}

void Framework_PrintOptions() {
  // One "name = value" line per stored entry, numbered repeats included.
  for (const CommandLine::Entry& entry : commandLine) {
    Format line(_("{0} = {1}\n"));
    line << entry.key << entry.value;
    Output_Print(line);
  }
}
