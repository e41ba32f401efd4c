// The exit status of quarv-decls.
#pragma once

enum CliExitCode : int {
  ExitSuccess = 0,
  ExitFailure = 1,  // the library could not be read or the file not written
  ExitUsage = 2,    // the command line is wrong; the reason was printed
};
