#pragma once
// The command-line store: every option of the run, filled once at start-up
// and read by name (without regard to case) by the program and the framework.
#include "Core/Lib/Containers/Dictionary.h"
#include "Core/Lib/Text/String.h"

typedef Dictionary<String, String> CommandLine;

// Options in command-line order. A repeated option is stored as its name,
// then its name followed by 1, 2, ...; a bare option has the value "1".
CommandLine& Framework_GetCommandLine();

// Fills the store from the arguments after the program name.
void CommandLine_Parse(CommandLine& store, const tchar* const* argv, int32 argc);

// The option's value when present (empty when given without one), else the
// default.
String GetString(const StringRef& name, const StringRef& defaultValue = String::EmptyStr);
// Decimal readers with the C runtime's rules (leading blanks and a sign, up to
// the first other character, 0 without digits). GetInt is fatal outside 32 bits.
int32 GetInt(const StringRef& name, int32 defaultValue = 0);
int64 GetInt64(const StringRef& name, int64 defaultValue = 0);
// "true"/"false" in any case, else a number that is not 0. A bare flag is true.
bool GetBool(const StringRef& name, bool defaultValue = false);
