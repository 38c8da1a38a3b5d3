#pragma once
// vxarc's own command line. The framework's option store reads "-x value"
// pairs, which does not fit a tool with sub-commands, file operands and
// "--name=value" options, so the tool parses its arguments itself.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"

enum class ToolCommand : int32 { kHelp, kCreate, kList, kExtract, kTest };

struct ToolOptions {
  ToolCommand command = ToolCommand::kHelp;
  // Paths are taken as the system names them (see FS_TextFromSystem).
  String archive;
  // create: the files and folders to pack; extract: the entries wanted.
  Array<String> operands;
  // create: "--property name=value", in command-line order.
  Array<String> propertyNames;
  Array<String> propertyValues;
  // extract: "-C DIR"; empty means the working directory.
  String directory;
  bool verbose = false;
};

// Exit codes of the tool.
constexpr int32 kToolSuccess = 0;
constexpr int32 kToolFailure = 1;
constexpr int32 kToolUsage = 2;

// Whether the arguments ask for trace output; read before the framework
// starts, so it allocates nothing.
bool ToolOptions_WantsVerbose(int argc, const char* const* argv);
// Fills options from argv (UTF-8). False after printing a usage error.
bool ToolOptions_Parse(int argc, const char* const* argv, ToolOptions& options);
// The --help text.
void ToolOptions_PrintHelp();
