#pragma once
// The reporter's wide-character entry and the steps it runs.
#include "Core/Lib/Types.h"

// Brings the framework up, runs the requested mode, shuts the framework down
// and returns the process exit code. `argv` holds `argc` UTF-16 texts, the
// program name first.
int32 ReporterMain(int32 argc, const tchar* const* argv);

// Waits for the process named by "-waitFor" (at most "-waitDuration" seconds,
// 5 by default) and ends it when it is still running then. Failures are
// reported and the run goes on.
void Reporter_WaitForProcess();

// Installs the trusted certificates carried in the program's resource
// bundle. False when the bundle is missing or a certificate block is
// malformed (both print why); the run then ends with exit code 1.
bool Reporter_InstallCertificates();

// Prints the product name and copyright from the version information.
// Returns the exit code, 0.
int32 Reporter_PrintBanner();
