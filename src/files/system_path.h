// How a path, as the tools hold it (bytes), becomes the name the system opens.
//
// POSIX: a path is bytes, handed to the system as it is.
// Windows: every file is opened, made, moved, removed or examined through the
// wide calls (CreateFileW and its kin), with the path converted from the
// process's path code page. That is the ANSI code page (CP_ACP), as the
// window's ANSI dialogs hand their paths, unless the program's main says at
// its start that its paths are UTF-8, as a console program does whose
// command line comes as wide characters: so any path works there, whatever
// the ANSI code page holds. This file is the one home of that setting and of every
// conversion between a path's bytes and wide characters.
//
// A text that names a path in the ANSI code page takes it from
// AnsiFormOfPath, whatever the path code page.
#pragma once

#include <string>

enum class PathCodePage { Ansi, Utf8 };

// Sets how this process's paths are to be read: called by main at its start,
// before any file is opened (and by tests, which set it back). Only Windows
// reads it.
void UsePathCodePage(PathCodePage codePage);
PathCodePage PathCodePageInUse();

#ifdef _WIN32
// `path` as the system's wide calls take it; empty, naming no file, when its
// bytes are not text of the path code page.
std::wstring WideFromPath(const std::string& path);

// Wide text from the system in the path code page; false when that code page
// cannot hold it (in UTF-8: a lone surrogate; in ANSI: a character it lacks).
bool PathFromWide(const std::wstring& wide, std::string& path);
#endif

// A path's bytes in the ANSI code page, as the window's dialogs give them;
// `exact` is false when that code page cannot hold every character of it
// (each such one is a '?' in `bytes`). Off Windows the path as it is.
struct AnsiPath {
  std::string bytes;
  bool exact = true;
};
AnsiPath AnsiFormOfPath(const std::string& path);

// Bytes of the ANSI code page (a name the path rules made of an ANSI path)
// as a path of the path code page. Off Windows the bytes as they are.
std::string PathFromAnsi(const std::string& ansi);
