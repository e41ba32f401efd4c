// The system's own words for an error code (errno natively, GetLastError on
// Windows), for messages that name the reason of a failure.
#pragma once

#include <string>

std::string SystemErrorText(int code);
