#pragma once
// The description of the machine a report comes from: processor, operating
// system, graphics adapter, memory, computer and user name. Collected once, on
// first request, and kept for the life of the process.
#include "Core/Lib/Text/String.h"
#include "Core/Platform/SystemQuery.h"

class JsonDocument;

struct SystemInfo {
  String cpuId;
  // "x86", "x64", or the machine's own name on other processors ("aarch64").
  String cpuArchitecture;
  uint64 numPhysicalProcessors = 0;
  uint64 numLogicalProcessors = 0;
  String osName;
  String osVersion;
  uint64 osLanguage = 0;
  String graphicsAdapter;
  String graphicsDriver;
  uint64 graphicsBytes = 0;
  String user;
  String computerName;
  uint64 physicalBytes = 0;
  uint64 virtualBytes = 0;
  // True once a collection has completed with every source read.
  bool isValid = false;
};

void Sys_Init();
void Sys_Shutdown();

// The cached description; the first call collects it. A collection that
// stopped early is not repeated: later calls get the partial record.
const SystemInfo& Sys_GetInfo();

// Fills `info` from the sources under `sourceRoot` (the running machine by
// default) and sets its isValid when every source could be read. Failures are
// printed as error lines; what could be read is kept.
void Sys_Collect(SystemInfo& info, const char* sourceRoot = Platform::kSystemRoot);

// Adds "isValid", "user" (internal builds only), "vectorlib", "system" and
// "version" to the document's top level.
void Sys_WriteJson(JsonDocument& document);
// Adds the members of the "system" object to the document.
void Sys_WriteSystemJson(JsonDocument& document);
void Sys_WriteSystemJson(JsonDocument& document, const SystemInfo& info);
