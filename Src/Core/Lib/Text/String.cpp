/*
 * Forwards per-unit case mapping beyond ASCII to the platform's wide-character functions.
 */
#include "Core/Lib/Text/String.h"

#include "Core/Platform/TextCase.h"

tchar Text_ToUpperWide(tchar ch) { return Platform::ToUpperWide(ch); }
tchar Text_ToLowerWide(tchar ch) { return Platform::ToLowerWide(ch); }
