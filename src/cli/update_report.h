// What quarv-decls --update says once FILE is written: each line it kept
// unread, removed or typed, in the file's order, then each export FILE does
// not declare (added, or why not), then the counts of what the header and
// the code gave. Every line and name quoted from FILE or the library is cut
// as Excerpt cuts it.
#pragma once

#include <cstdio>

#include "command_line.h"
#include "update_and_check.h"

// What the update did to the file's lines, and what it left out; with a
// header, what it gave the lines it typed or added.
void TellWhatChanged(const CliRequest& request, const PlannedUpdate& plan, std::FILE* err);
