// Starts the framework with crash reporting on, then crashes. The crash
// capture writes a minidump and a description into CrashReports/ and starts
// S3Dropvane (the one DROPVANE_REPORTER names, else the one beside this
// program, else the one on PATH), which uploads them with this program's log.
#include "Core/Framework/ArgumentVector.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"

int main(int argc, char** argv) {
  ArgumentVector arguments(argc, argv);
  Framework_PreInit(arguments.Values(), arguments.Count(),
                    kFrameworkCallstackSymbols | kFrameworkCrashReporting | kFrameworkNoAutoHelp);
  Framework_Init(arguments.Values(), arguments.Count());

  Output_Print(_("crash-example: writing through a null pointer\n"));
  int* volatile nowhere = nullptr;
  *nowhere = 42;

  Framework_Shutdown();
  return 0;
}
