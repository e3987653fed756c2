#pragma once
// A Windows error code as words for a message: the system's own text, without
// its line end and full stop.
#include <windows.h>

#include <string>

namespace musiclib::platform {

std::string systemReason(DWORD error);

}  // namespace musiclib::platform
