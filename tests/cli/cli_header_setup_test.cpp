// The real quarv-decls, natively, reading a header with the libclang and the
// mingw-w64 headers it is told of or finds: LIBCLANG_PATH as a file and as a
// folder, llvm-config on the path, and --windows-headers, each as a user
// sets them. What was taken shows in the declarations written, or, where
// every libclang writes the same, in an #error of a header in the scratch
// tree that only the folder meant to be taken holds. What cannot be used
// is said in one line, with nothing written.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "installed_libclang.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

// A file a run may write over, which a refused run leaves as it is.
const std::string Earlier = ".lib \"Typed.dll\"\r\n";

// A folder of the scratch tree that holds a link to libclang `major` as
// libclang.so, and builtin headers of that major version whose stddef.h
// stops any header that includes it.
fs::path LibclangWithTrappedHeaders(const fs::path& root, const std::string& name, int major) {
  const fs::path folder = root / name;
  fs::create_directories(folder / "clang" / std::to_string(major) / "include");
  fs::create_symlink(InstalledLibclang(major), folder / "libclang.so");
  WriteFileBytes(folder / "clang" / std::to_string(major) / "include" / "stddef.h",
                 "#error the builtin headers beside " + name + "\n");
  return folder;
}

struct SetupCase {
  const char* what;
  std::vector<std::string> environment;  // NAME=VALUE; "-u NAME" unsets
  std::vector<std::string> options;      // before -o out.decls Typed.dll
  const char* header;                    // typed.h, or one of the scratch headers
  bool written;                          // Typed.decls's lines, or refused
  std::string said;                      // refused: the start of standard error
};

CommandRun RunWith(const SetupCase& c, const fs::path& folder) {
  CommandStart start;
  start.words = {"/usr/bin/env"};
  for (const std::string& setting : c.environment) {
    if (setting.starts_with("-u ")) {
      start.words.push_back("-u");
      start.words.push_back(setting.substr(3));
    } else {
      start.words.push_back(setting);
    }
  }
  start.words.push_back(QuarvDecls());
  start.words.insert(start.words.end(), c.options.begin(), c.options.end());
  for (const char* word : {"--header", c.header, "-o", "out.decls", "Typed.dll"}) start.words.push_back(word);
  start.workingFolder = folder.string();
  return RunCommand(start);
}

}  // namespace

TEST(CliHeaderSetup, ReadsWithTheLibclangAndWindowsHeadersItIsToldOfOrFinds) {
  // Three other versions than the build's, each taken a way of its own.
  const int byFile = LibclangForTest(19), byFolder = LibclangForTest(16), byConfig = LibclangForTest(22);
  for (const int major : {byFile, byFolder, byConfig})
    ASSERT_TRUE(fs::exists(InstalledLibclang(major)))
        << InstalledLibclang(major) << " is not installed (Debian's libclang1-" << major
        << ", which scripts/install-deps installs)";
  ScratchDirectory scratch;
  const fs::path root = scratch.path;
  fs::copy_file(Fixture("typed.h"), root / "typed.h");
  fs::copy_file(QUARV_TYPED_LIBRARY, root / "Typed.dll");
  WriteFileBytes(root / "sized.h", std::string("#include <stddef.h>\nsize_t Matched(size_t a, size_t b);\n"));
  WriteFileBytes(root / "windows-api.h", std::string("#include <windows.h>\nint Matched(int a, int b);\n"));
  WriteFileBytes(root / "not-a-library.so", std::string("not a library\n"));
  fs::create_directories(root / "no-libclang");
  LibclangWithTrappedHeaders(root, "by-major", byFile);
  const fs::path configured = LibclangWithTrappedHeaders(root, "configured", byConfig);
  fs::create_directories(root / "bin");
  WriteFileBytes(root / "bin" / "llvm-config",
                 "#!/bin/sh\n[ \"$1\" = --libdir ] && echo '" + configured.string() + "'\n");
  fs::permissions(root / "bin" / "llvm-config", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string withLlvmConfig = "PATH=" + (root / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin");
  // A Fedora-style folder of mingw-w64's headers whose windows.h stops the
  // header, to show it is the one read.
  const fs::path fedora = root / "usr/i686-w64-mingw32/sys-root/mingw/include";
  fs::create_directories(fedora);
  WriteFileBytes(fedora / "windows.h", std::string("#error the windows.h of the named folder\n"));

  const std::string refused = "quarv-decls: cannot read the header typed.h, nothing written: ";
  const std::string badPath = (root / "not-a-library.so").string();
  const SetupCase cases[] = {
      {"LIBCLANG_PATH naming a libclang's file",
       {"LIBCLANG_PATH=" + InstalledLibclang(byFile)},
       {},
       "typed.h",
       true,
       ""},
      {"LIBCLANG_PATH naming a libclang's folder",
       {"LIBCLANG_PATH=" + fs::path(InstalledLibclang(byFolder)).parent_path().string()},
       {},
       "typed.h",
       true,
       ""},
      {"LIBCLANG_PATH naming a file that is no library, with no fall-back",
       {"LIBCLANG_PATH=" + badPath},
       {},
       "typed.h",
       false,
       refused + "LIBCLANG_PATH=" + badPath + " names no libclang that can be used: " + badPath + ": "},
      {"LIBCLANG_PATH naming a folder without one, with no fall-back",
       {"LIBCLANG_PATH=" + (root / "no-libclang").string()},
       {},
       "typed.h",
       false,
       refused + "LIBCLANG_PATH=" + (root / "no-libclang").string() +
           " names no libclang that can be used: it holds no libclang.so, libclang.so.N or libclang-N.so*\n"},
      {"the builtin headers beside the link LIBCLANG_PATH names, by the major version alone",
       {"LIBCLANG_PATH=" + (root / "by-major").string()},
       {},
       "sized.h",
       false,
       "quarv-decls: the header sized.h is refused, nothing written:\nquarv-decls: " +
           (root / "by-major/clang" / std::to_string(byFile) / "include/stddef.h").string() +
           ":1:2: error: the builtin headers beside by-major\n"},
      {"llvm-config on the path, before every soname",
       {"-u LIBCLANG_PATH", withLlvmConfig},
       {},
       "sized.h",
       false,
       "quarv-decls: the header sized.h is refused, nothing written:\nquarv-decls: " +
           (configured / "clang" / std::to_string(byConfig) / "include/stddef.h").string() +
           ":1:2: error: the builtin headers beside configured\n"},
      {"--windows-headers naming Debian's folder",
       {},
       {"--windows-headers", "/usr/i686-w64-mingw32/include"},
       "typed.h",
       true,
       ""},
      {"--windows-headers naming a Fedora-style folder, the only one tried",
       {},
       {"--windows-headers", fedora.string()},
       "windows-api.h",
       false,
       "quarv-decls: the header windows-api.h is refused, nothing written:\nquarv-decls: " +
           (fedora / "windows.h").string() + ":1:2: error: the windows.h of the named folder\n"},
      {"--windows-headers naming a folder that is not there",
       {},
       {"--windows-headers", "nowhere"},
       "typed.h",
       false,
       refused +
           "--windows-headers nowhere: there is no such folder: name the folder of mingw-w64's headers for i686, the "
           "one with windows.h\n"},
  };
  for (const SetupCase& c : cases) {
    WriteFileBytes(root / "out.decls", Earlier);
    const CommandRun run = RunWith(c, root);
    ASSERT_TRUE(run.started) << c.what << ": " << run.startFailure;
    if (c.written) {
      EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.Ending() << "\n" << run.err;
      EXPECT_EQ(ReadFileBytes(root / "out.decls"), FixtureBytes("Typed.decls")) << c.what;
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.Ending() << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with(c.said)) << c.what << "\nexpected to start with:\n"
                                             << c.said << "got:\n"
                                             << run.err;
    if (c.said.starts_with(refused)) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": said in one line:\n" << run.err;
    }
    EXPECT_EQ(ReadFileBytes(root / "out.decls"), Earlier) << c.what << ": nothing may be written";
  }
}

#endif
