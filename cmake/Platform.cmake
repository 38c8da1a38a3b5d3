# Chooses the platform implementation under Src/Core/Platform/<name>/.
if(WIN32)
  set(VX_PLATFORM Win32)
else()
  set(VX_PLATFORM Posix)
endif()
message(STATUS "Platform layer: ${VX_PLATFORM}")
