// vxarc's entry. The framework is started with a fixed command line of its
// own ("-noLogToDisk", so no output.log lands in the user's folder) while the
// tool reads its real arguments itself.
#include "Core/Framework/Framework.h"
#include "Core/Lib/Serialization/JsonValue.h"
#include "ToolCommands.h"
#include "ToolConsole.h"

namespace {

int32 Run(int argc, const char* const* argv) {
  ToolOptions options;
  if (!ToolOptions_Parse(argc, argv, options)) return kToolUsage;
  switch (options.command) {
    case ToolCommand::kHelp: ToolOptions_PrintHelp(); return kToolSuccess;
    case ToolCommand::kCreate: return ToolCreate(options);
    case ToolCommand::kList: return ToolList(options);
    case ToolCommand::kExtract: return ToolExtract(options);
    case ToolCommand::kTest: return ToolTest(options);
  }
  return kToolUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = ToolOptions_WantsVerbose(argc, argv);
  // "-verbose" makes the archive code trace its work.
  static const tchar* const kFrameworkArguments[] = {u"vxarc", u"-noLogToDisk", u"-verbose"};
  int32 frameworkArgumentCount = verbose ? 3 : 2;

  ToolConsole::RouteThreadOutput(verbose);
  Framework_PreInit(kFrameworkArguments, frameworkArgumentCount, kFrameworkNoAutoHelp);
  Framework_Init(kFrameworkArguments, frameworkArgumentCount);
  int32 exitCode = Run(argc, argv);
  JsonValue::Shutdown();
  Framework_Shutdown();
  return exitCode;
}
