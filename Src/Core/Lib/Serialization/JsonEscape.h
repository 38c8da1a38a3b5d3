#pragma once
// The escaped form in which JSON string values are stored and written: the
// text between the quotes of a JSON string literal, with backslash escapes
// for the double quote, the slash, the backslash and the control characters
// backspace, tab, line feed, form feed and carriage return. Other code units
// (text beyond ASCII included) are kept as they are.
#include "Core/Lib/Text/String.h"

// Appends the escaped form of plain text: every special code unit escaped,
// every backslash doubled. Member names keep their slashes as they are.
void Json_Escape(const StringRef& text, String& out, bool escapeSlash = true);

// Appends text that is already escaped (the content of a JSON string literal
// as written): a backslash that starts a valid escape is copied with the code
// unit after it; everything else is escaped as plain text would be.
void Json_NormalizeEscaped(const StringRef& escaped, String& out);

// Appends the plain text of an escaped form. A backslash before an unknown
// code unit is dropped and that unit copied; a backslash at the very end ends
// the text. False when either happened.
bool Json_Unescape(const StringRef& escaped, String& out);
