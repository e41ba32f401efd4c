// Whether the tests run under Wine, for the few that only make sense there:
// they rely on Wine's drive Z: showing the build machine's / (a Unix device
// such as Z:\dev\full), or on a Unix shell that Wine can start. On a real
// Windows they are skipped, saying why.
#pragma once

#include <string>

// True when this process runs under Wine (its ntdll exports
// wine_get_version); false on a real Windows and off Windows.
bool RunningUnderWine();

// For a row of a table that only Wine can run: true when the row is to be
// left out here, after saying so, with `why`, on standard output.
bool SkipRowUnlessWine(const std::string& row, const std::string& why);
