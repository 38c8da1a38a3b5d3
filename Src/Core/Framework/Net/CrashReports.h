#pragma once
// The standard reports of the crash database, all in the database "suite":
// failed assertions ("assertions"), fatal errors ("errors") and self-test
// results ("unit_tests"). Each builds its own document and sends it at once.
//
// A report never recurses: a failed check or a fatal error while this
// thread builds or sends a report sends nothing more. Without a gateway
// nothing is built or sent.
#include "Core/Lib/Text/StringRef.h"

class JsonDocument;

// "expression", "message", "level", "date", "commandLine", the system
// description, "callstack". `expression` is 8-bit (UTF-8) text.
void ReportAssertion(int32 level, const char* expression, const StringRef& message);
// "message", "date", "commandLine", the system description, "callstack".
void ReportError(const StringRef& message);
// "message", "result" (1 passed, 0 failed) and "date"; sent only while this
// thread's output reaches a listening tool over IPC.
void ReportUnitTest(const StringRef& message, int32 result);

// Sets the member `name` of `document` to the current call stack as an
// array of {"fileName", "line", "method", "module"}, innermost first,
// leaving out this function and `skip` further frames (with `context`, a
// signal context, the interrupted code's stack instead). Returns the
// capture's back-trace hash. Without call stacks the array is empty.
uint64 AddCallstackJson(const StringRef& name, const void* context, JsonDocument& document,
                        int32 skip);
