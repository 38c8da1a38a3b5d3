#pragma once
// The reporter's wide-character entry and the steps it runs.
#include "Core/Lib/Text/String.h"

struct S3Settings;

// Brings the framework up, runs the requested mode, shuts the framework down
// and returns the process exit code. `argv` holds `argc` UTF-16 texts, the
// program name first.
int32 ReporterMain(int32 argc, const tchar* const* argv);

// Whether the arguments hold "--help", which prints the help text instead of
// running the reporter; any other unknown option is stored and ignored.
bool Reporter_HelpRequested(int32 argc, const tchar* const* argv);
// Prints every option, setting and exit code on standard output. Returns the
// exit code, 0.
int32 Reporter_PrintHelp();

// Waits for the process named by "-waitFor" (at most "-waitDuration" seconds,
// 5 by default) and ends it when it is still running then. Failures are
// reported and the run goes on.
void Reporter_WaitForProcess();

// Installs the trusted certificates carried in the program's resource
// bundle. False when the bundle is missing or a certificate block is
// malformed (both print why); the run then ends with exit code 1.
bool Reporter_InstallCertificates();

// "-attach": packs every attached file (or folder) into a new archive
// "CrashReports/<uuid>.vxarc", completes the JSON description with "date" and
// "system", uploads the archive and, once S3 has confirmed it, deletes the
// archive and the attached files. Returns the exit code: 0 when the report
// was sent or there was nothing to send, 1 when it was not sent (everything
// then stays where it was).
int32 SubmitCrashReport();

// "-scanFolder": uploads every "*.vxarc" archive in the folder (and in
// sub-folders named like one) and deletes each one S3 confirmed. Returns 0,
// or 1 when there was something to send but no usable settings.
int32 UploadPendingReports(const StringRef& folder);

// Loads the upload settings and trusts AWS_CA_BUNDLE's certificates. False,
// after one error line naming what is wrong (never a value), when the
// settings are incomplete or the bundle cannot be installed.
bool Reporter_LoadUploadSettings(S3Settings& settings);

// Uploads one archive as the object `key` into the settings' bucket.
bool Reporter_UploadArchive(const S3Settings& settings, const StringRef& path,
                            const StringRef& key);

// Prints the product name and copyright from the version information.
// Returns the exit code, 0.
int32 Reporter_PrintBanner();
