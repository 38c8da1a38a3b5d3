/*
 * Prints one error line for a system error code, giving the call that was made, the code and the
 * system's text for it, converted from UTF-8.
 */
#include "Core/Framework/Assert.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/PlatformError.h"

void Framework_ReportWin32Error(uint32 errorCode, const char* context) {
  char text[1024];
  bool described = Platform::ErrorText(int32(errorCode), text, sizeof(text));
  VX_ASSERT(described, "FormatMessage failed");
  FromUtf8 systemText{NarrowStringRef(text)};
  Format line(_("calling {0}, GetLastError({1})\n{2}\n"));
  // A null context prints as empty.
  line << (context ? context : "") << errorCode << systemText.Ref();
  Output_Error(line);
}
