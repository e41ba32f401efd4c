// The new file of a replacement while it is not yet in place, noted where a
// handler of an ending signal (POSIX) or of a console event (Windows) can
// remove it before the process ends: a write that is cut short leaves no file
// of its own behind.
//
// Noting a file, creating it and putting it in place happen while the ending
// is held off (signals blocked on POSIX; on Windows, where the handler runs in
// a thread of its own, a lock that the handler takes first), so the handler
// never sees a name without its file, nor ends a process half way through
// putting a file in place.
#pragma once

#include <string>

#ifndef _WIN32
#include <csignal>

// The signals that end a process on a user's or a system's word, and that
// remove the new file first: Ctrl+C, Ctrl+\, a kill, a closed terminal. The
// handlers are installed for these (src/cli/ending_signals.cpp), and
// HoldEnding blocks these.
inline constexpr int EndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
#endif

// Holds off an ending until ReleaseEnding; the calls do not nest.
void HoldEnding();
void ReleaseEnding();

// Notes `path` as the file being written (false when it is too long to note,
// and then nothing is noted); forgets it again.
bool NoteUnfinishedFile(const std::string& path);
void ForgetUnfinishedFile();

// For the handler only, as the process ends: removes the noted file. POSIX:
// async-signal-safe. Windows: first waits for a file being put in place, and
// keeps any other from starting, as the process is about to end.
void RemoveUnfinishedFileAtEnd();
