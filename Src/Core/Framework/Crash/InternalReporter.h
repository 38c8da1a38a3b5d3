#pragma once
// The reporter of internal builds: an install script on the internal network
// installs it under the user's profile; at the first crash it shows a banner
// (unless nobody watches), and the crash capture starts it without waiting.
//
// Settings, from the environment:
//   DROPVANE_INSTALL_SCRIPT      the install script (no default: without it
//                                nothing is installed)
//   DROPVANE_INSTALLED_REPORTER  the installed reporter; default
//                                $HOME/.local/share/Quillfen/Dropvane/Dropvane
#include "Core/Framework/Process/Process.h"
#include "Core/Lib/Text/String.h"

// Runs the install script and waits for it; true when it exited with 0.
bool Crash_InstallReporter();
String Crash_InstalledReporterPath();
// Starts the banner process into `banner` (kept when it already runs).
bool Crash_StartBanner(ProcessHandle& banner);
// Prints and starts the installed reporter's command line for the dump,
// after closing the log file; does not wait for it. Closes `banner`, which
// the reporter ends through "-KillBanner".
void Crash_StartInternalReporter(const StringRef& dumpPath, ProcessHandle& banner);
