// A path of the build machine (as the build hands it to a test) as Windows
// spells it.
#pragma once

#include <string>

// The name Wine's drive Z: gives a Unix path: "/work/x" is "Z:\work\x". Pure
// text, so that a native program can name files for one it runs under Wine.
std::string WineDrivePath(const std::string& unixPath);

// `path` as this build's programs open it: WindowsPath on Windows, the
// path itself elsewhere.
std::string OpenablePath(const std::string& path);

#ifdef _WIN32
// The full path with backslashes; under Wine a Unix path ("/...") of the
// build machine is taken as the one drive Z: shows.
std::string WindowsPath(const std::string& path);

// Only under Wine: the build machine's path of a Windows path (Wine's
// wine_get_unix_file_name); empty when there is none.
std::string UnixPathOf(const std::string& windowsPath);
#endif
