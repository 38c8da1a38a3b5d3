// Built with exceptions enabled (the rest of the framework is not): looking
// at the exception in flight takes a rethrow and a catch.
#include "Core/Framework/Crash/UncaughtException.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"

namespace {

std::atomic<bool> uncaught{false};

[[noreturn]] void OnTerminate() {
  uncaught = true;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& exception) {
      Output_Error(Format(_("Unhandled C++ exception {0}: {1}"))
                   << typeid(exception).name() << exception.what());
    } catch (...) {
      Output_Error(_("Unhandled C++ exception of an unknown type"));
    }
  }
  std::abort();
}

}  // namespace

void Crash_InstallTerminateHandler() { std::set_terminate(OnTerminate); }
bool Crash_InUncaughtException() { return uncaught.load(); }
