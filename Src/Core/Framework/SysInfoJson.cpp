// The machine description as JSON members of crash descriptions and reports.
#include "Core/Framework/Framework.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Lib/Serialization/JsonDocument.h"

// Where the build's sources live: a build setting, empty unless given.
#ifndef VX_SOURCE_URL
#define VX_SOURCE_URL ""
#endif

// Writes only from the given record, so it never starts a collection; the unsigned counts are
// written as signed 64-bit numbers.
void Sys_WriteSystemJson(JsonDocument& document, const SystemInfo& info) {
  document.Set(_("cpuId"), info.cpuId);
  document.Set(_("cpuArchitecture"), info.cpuArchitecture);
  document.SetInt(_("numPhysicalProcessors"), int64(info.numPhysicalProcessors));
  document.SetInt(_("numLogicalProcessors"), int64(info.numLogicalProcessors));
  document.Set(_("osName"), info.osName);
  document.Set(_("osVersion"), info.osVersion);
  document.SetInt(_("osLanguage"), int64(info.osLanguage));
  document.Set(_("graphicsAdapter"), info.graphicsAdapter);
  document.Set(_("graphicsDriver"), info.graphicsDriver);
  document.SetInt(_("graphicsBytes"), int64(info.graphicsBytes));
  document.SetInt(_("physicalBytes"), int64(info.physicalBytes));
}

// Collects the machine description on first use through Sys_GetInfo.
void Sys_WriteSystemJson(JsonDocument& document) {
  Sys_WriteSystemJson(document, Sys_GetInfo());
}

void Sys_WriteJson(JsonDocument& document) {
  // Read once, so isValid and every member below describe the same record; a consumer can spot a
  // partial record when isValid is false.
  const SystemInfo& info = Sys_GetInfo();
  document.SetBool(_("isValid"), info.isValid);
  // User names stay inside the development environment.
  if (Framework_IsInternalBuild()) document.Set(_("user"), info.user);
  // A fixed text, not read from the machine.
  document.Set(_("vectorlib"), _("SSE 4.1"));

  // The system members go into a document of their own, which is then set as one nested object.
  JsonDocument system;
  Sys_WriteSystemJson(system, info);
  document.Set(_("system"), system);

  JsonDocument version;
  // The revision, URL and local-changes flag come from build settings, not from the machine.
  version.SetInt(_("revision"), int64(VX_SOURCE_REVISION));
  version.Set(_("url"), NarrowStringRef(VX_SOURCE_URL));
  version.SetBool(_("localMods"), VX_LOCAL_MODS != 0);
  document.Set(_("version"), version);
}
