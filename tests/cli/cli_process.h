// The real quarv-decls executable run as its own process (a Windows process
// under Wine in the cross build), as a build script would run it: what the
// process tests share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "process_start.h"

// The quarv-decls the build made, as this process starts it.
std::string QuarvDecls();
// The sample library MyLib.dll, and a file of tests/fixtures, as quarv-decls
// takes them.
std::string SampleLibrary();
std::string Fixture(const std::string& name);
std::string FixtureBytes(const std::string& name);

// Runs quarv-decls with `args` in `folder`.
CommandRun RunQuarvDecls(const std::vector<std::string>& args, const std::filesystem::path& folder);

// Standard error as text: the Windows C runtime ends its lines in CR LF,
// which this gives as LF.
std::string TextOf(const std::string& written);

std::string Listed(const std::vector<std::string>& names);

// The bytes shown for a failure message: printable ones as they are, others
// as \r, \n or \xNN.
std::string Shown(const std::string& bytes);
