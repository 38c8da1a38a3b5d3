#pragma once
// Path texts as vxarc needs them. Paths given on the command line can be
// longer than the framework's fixed path buffers, so they are joined here
// with growing strings and handed to the file-system layer already absolute.
#include "Core/Lib/Text/String.h"

// The path (in the system name form, as the options hold it) made absolute
// against the working directory; "." and ".." components are left for the
// system to resolve. When the working directory cannot be read the path stays
// as it is.
String ToolPath_Absolute(const StringRef& path);
// The last component of the path with "." and ".." resolved in the text, or
// empty when the path is a root or its last component is "." (which asks for
// a folder's contents without the folder's name).
String ToolPath_StoredFolderName(const StringRef& path);
// The absolute path with "." and ".." resolved in the text and no trailing
// separator: two spellings of one path compare equal.
String ToolPath_Normalized(const StringRef& path);
