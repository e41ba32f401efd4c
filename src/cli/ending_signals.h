// How quarv-decls ends when it is told to: Ctrl+C, Ctrl+\, a kill, a closed
// terminal or console removes the file being written first (unfinished_file.h),
// and the process then ends as it would have. A write past the file size limit
// is a failed write, told as any other, not the end of the process.
#pragma once

// Installs the handlers, once, at the start of the program. A signal that the
// program was started with ignored stays ignored.
void HandleEndingSignals();
