#pragma once
// The four commands of vxarc. Each returns the process exit code.
#include "ToolOptions.h"

int32 ToolCreate(const ToolOptions& options);
int32 ToolList(const ToolOptions& options);
int32 ToolExtract(const ToolOptions& options);
int32 ToolTest(const ToolOptions& options);
