#include "ToolOptions.h"

#include <cstring>

#include "Core/Framework/FS/SystemPath.h"
#include "ToolConsole.h"

namespace {

const char kHelp[] =
    "Usage: vxarc COMMAND ARCHIVE [ARGUMENTS]\n"
    "Packs, lists, extracts and checks vxarc archives (the crash-report format).\n"
    "\n"
    "Commands:\n"
    "  create ARCHIVE PATH... [--property NAME=VALUE]...\n"
    "      Packs files and folders into a new ARCHIVE (an existing one is replaced\n"
    "      once the new one is complete). A file is stored under its file name; a\n"
    "      folder's files are stored under the folder's own name, so 'create a.vxarc\n"
    "      logs' stores logs/app.log and logs/old/app.log. A folder given as '.' or\n"
    "      ending in '/.' stores its contents without that name. Symbolic links to\n"
    "      files are stored as the files' contents; links to folders, FIFOs,\n"
    "      sockets and devices are skipped. A backslash in a file name is stored\n"
    "      as '/'; a name that is not UTF-8 cannot be stored and fails the run.\n"
    "      --property adds a text property to the archive (repeatable).\n"
    "  list ARCHIVE\n"
    "      Shows every entry with its size, compressed size and compression ratio\n"
    "      (compressed size as a share of the size), then the archive's properties.\n"
    "  extract ARCHIVE [-C DIR] [NAME...]\n"
    "      Writes the entries (all, or those NAMEs and everything below them) into\n"
    "      DIR (default: the working directory; created when missing). Entries\n"
    "      whose names would lead outside DIR (absolute, '..', '.', empty parts,\n"
    "      backslashes) are refused, and no symbolic link inside DIR is followed.\n"
    "      Existing files are replaced.\n"
    "  test ARCHIVE\n"
    "      Inflates every entry and checks its size and the archive's layout.\n"
    "\n"
    "Options:\n"
    "  -v, --verbose   print what the archive code does, on standard error\n"
    "  -h, --help      show this text\n"
    "  --              end of options: later arguments are names even when they\n"
    "                  start with '-'\n"
    "\n"
    "Exit status: 0 success, 1 damaged archive or refused entry or failed\n"
    "operation, 2 wrong usage.\n";

bool Is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

bool UsageError(const char* message, const char* argument = nullptr) {
  NarrowString text("vxarc: ");
  text.Append(message);
  if (argument) {
    text.Append(" '");
    text.Append(ToolConsole::Printable(NarrowStringRef(argument)));
    text.Append("'");
  }
  text.Append("\nTry 'vxarc --help' for more information.\n");
  ToolConsole::Err(text);
  return false;
}

String FromArgument(const char* argument) { return String(NarrowStringRef(argument)); }
// A path typed by the user: its bytes name a file as they stand, whether or
// not they are UTF-8, and a backslash in it is part of a name.
String FromPathArgument(const char* argument) { return FS_TextFromSystem(NarrowStringRef(argument)); }

bool AddProperty(const char* assignment, ToolOptions& options) {
  const char* equals = std::strchr(assignment, '=');
  if (!equals || equals == assignment)
    return UsageError("--property needs NAME=VALUE, not", assignment);
  options.propertyNames.Add(String(NarrowStringRef(assignment, int32(equals - assignment))));
  options.propertyValues.Add(FromArgument(equals + 1));
  return true;
}

bool ParseCommand(const char* name, ToolCommand& command) {
  if (Is(name, "create")) command = ToolCommand::kCreate;
  else if (Is(name, "list")) command = ToolCommand::kList;
  else if (Is(name, "extract")) command = ToolCommand::kExtract;
  else if (Is(name, "test")) command = ToolCommand::kTest;
  else return false;
  return true;
}

}  // namespace

bool ToolOptions_WantsVerbose(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--")) return false;
    if (Is(argv[i], "-v") || Is(argv[i], "--verbose")) return true;
  }
  return false;
}

bool ToolOptions_Parse(int argc, const char* const* argv, ToolOptions& options) {
  options = ToolOptions();
  if (argc < 2) return UsageError("missing COMMAND");

  bool haveCommand = false;
  bool haveArchive = false;
  bool optionsEnded = false;
  bool haveDirectory = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    bool isOption = !optionsEnded && argument[0] == '-' && argument[1] != 0;
    if (isOption) {
      bool hasValue = i + 1 < argc;
      if (Is(argument, "--")) {
        optionsEnded = true;
      } else if (Is(argument, "-h") || Is(argument, "--help")) {
        options.command = ToolCommand::kHelp;
        return true;
      } else if (Is(argument, "-v") || Is(argument, "--verbose")) {
        options.verbose = true;
      } else if (haveCommand && options.command == ToolCommand::kCreate &&
                 Is(argument, "--property")) {
        if (!hasValue) return UsageError("--property needs NAME=VALUE");
        if (!AddProperty(argv[++i], options)) return false;
      } else if (haveCommand && options.command == ToolCommand::kCreate &&
                 std::strncmp(argument, "--property=", 11) == 0) {
        if (!AddProperty(argument + 11, options)) return false;
      } else if (haveCommand && options.command == ToolCommand::kExtract &&
                 (Is(argument, "-C") || Is(argument, "--directory"))) {
        if (!hasValue) return UsageError("-C needs a folder");
        options.directory = FromPathArgument(argv[++i]);
        haveDirectory = true;
      } else if (haveCommand && options.command == ToolCommand::kExtract &&
                 std::strncmp(argument, "--directory=", 12) == 0) {
        options.directory = FromPathArgument(argument + 12);
        haveDirectory = true;
      } else {
        return UsageError("unknown option", argument);
      }
      continue;
    }
    if (!haveCommand) {
      if (Is(argument, "help")) {
        options.command = ToolCommand::kHelp;
        return true;
      }
      if (!ParseCommand(argument, options.command)) return UsageError("unknown command", argument);
      haveCommand = true;
    } else if (!haveArchive) {
      options.archive = FromPathArgument(argument);
      haveArchive = true;
    } else {
      // extract's operands are entry names, create's are paths.
      options.operands.Add(options.command == ToolCommand::kExtract ? FromArgument(argument)
                                                                    : FromPathArgument(argument));
    }
  }

  if (!haveCommand) return UsageError("missing COMMAND");
  if (!haveArchive || options.archive.IsEmpty()) return UsageError("missing ARCHIVE");
  if (options.command == ToolCommand::kCreate && options.operands.IsEmpty())
    return UsageError("create needs at least one file or folder to pack");
  if ((options.command == ToolCommand::kList || options.command == ToolCommand::kTest) &&
      !options.operands.IsEmpty()) {
    ToUtf8 extra(options.operands[0], TextForm::kSystemName);
    return UsageError("unexpected argument", extra.Data());
  }
  if (haveDirectory && options.directory.IsEmpty()) return UsageError("-C needs a folder");
  return true;
}

void ToolOptions_PrintHelp() { ToolConsole::Out(NarrowStringRef(kHelp)); }
