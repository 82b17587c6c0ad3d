#pragma once
// Version information of files: the platform's "<file>.version" reader.

#include "platform/version_info.h"

namespace boardlayer {

using platform::packFileVersion;
using platform::readVersionInfo;

// Version of this library as "major.minor.build.revision".
const char* libraryVersionText();
// The same, formatted "%d.%d.%d.%d" into text; false when it cannot be read.
bool formatLibraryVersion(char* text);

}  // namespace boardlayer
