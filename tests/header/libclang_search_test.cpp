// Where libclang, its builtin headers and mingw-w64's headers are looked
// for, on scratch trees laid out as distributions lay them out; and what is
// said when none is found, with stand-ins for libraries that load but cannot
// be used (too old, or without the reader's calls).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installed_libclang.h"
#include "libclang_library.h"
#include "libclang_search.h"
#include "scratch_directory.h"
#include "windows_headers.h"

namespace fs = std::filesystem;

namespace {

// The files and folders of a scratch tree: "x/" is a folder, "x -> y" a
// symbolic link, any other a file holding `text`.
void Lay(const fs::path& root, const std::vector<std::string>& entries, const std::string& text = "") {
  // Entries are laid in the order given, and missing parent folders are made on the way, so a list
  // can name a deep file without naming its folders first.
  for (const std::string& entry : entries) {
    // Without an arrow, find gives npos, and substr(0, npos) below then takes the whole entry as
    // the path. With one, "a -> b" gives the path "a", and the target starts four characters after
    // the arrow's position.
    const std::size_t arrow = entry.find(" -> ");
    const fs::path path = root / entry.substr(0, arrow);
    fs::create_directories(path.parent_path());
    // The target is stored as written. A relative one is therefore resolved from the link's own
    // folder, as in "../../real/libclang-19.so.19", and one that leads nowhere, as in
    // "libclang-22.so -> missing", still makes a link.
    if (arrow != std::string::npos) {
      fs::create_symlink(entry.substr(arrow + 4), path);
    } else if (entry.back() == '/') {
      // The parent of a path that ends in a slash is that folder itself, so it already exists by
      // now. Creating it once more is no error.
      fs::create_directories(path);
    } else {
      WriteFileBytes(path, text);
    }
  }
}

// Shortens the scratch root to ROOT for failure messages, one path to a line, since the root
// differs from run to run and would hide the part that matters. Only a root at the start of a path
// is replaced, so bare sonames show as they are.
std::string Shown(const std::vector<std::string>& paths, const std::string& root) {
  std::string shown;
  for (std::string path : paths) {
    if (path.starts_with(root)) path = "ROOT" + path.substr(root.size());
    shown += "  " + path + "\n";
  }
  return shown;
}

// Turns the expected paths of a test into what the search returns: "/named/gone.so" gets the root
// put before it, while a path without a leading slash, such as "./libclang-16.so.1", stays as it
// is.
std::vector<std::string> Under(const std::string& root, const std::vector<std::string>& paths) {
  std::vector<std::string> full;
  for (const std::string& path : paths) full.push_back(path.starts_with('/') ? root + path : path);
  return full;
}

}  // namespace

// The order is libclang.so, then libclang.so.N from the highest version down, then libclang-N.so.*
// from the highest N down. Versions compare as numbers: 18 comes before 9, and 18.1 before 18.
// Within one N, as for libclang-19, .so.1 comes before .so.19.
TEST(LibclangSearch, AFoldersLibclangFilesComeInTheirOrderNewestFirst) {
  ScratchDirectory scratch;
  const std::string folder = scratch.path.string();
  // The entries are out of order on purpose. The last five must not be found: another library's
  // name, two static archives, a folder named like a library, and a link whose target does not
  // exist.
  Lay(scratch.path, {"libclang-14.so.1", "libclang-19.so.19", "libclang-19.so.1", "libclang.so.9", "libclang.so.18",
                     "libclang.so.18.1", "libclang.so", "libclang-cpp.so.19", "libclang.a", "libclangBasic.a",
                     "libclang-20.so/", "libclang-22.so -> missing"});
  const std::vector<std::string> expected = Under(folder, {"/libclang.so", "/libclang.so.18.1", "/libclang.so.18",
                                                           "/libclang.so.9", "/libclang-19.so.1", "/libclang-19.so.19",
                                                           "/libclang-14.so.1"});
  const std::vector<std::string> found = LibclangFilesIn(folder);
  // Comparing whole lists checks the order and the absence of the unwanted entries at once.
  EXPECT_EQ(found, expected) << "expected:\n" << Shown(expected, folder) << "got:\n" << Shown(found, folder);
}

// A LIBCLANG_PATH that is set ends the search: its file, or the files in its folder, are the only
// candidates, even if that leaves none. When it is not set, the places are joined in order:
// llvm-config's folder, the LLVM folders, then the general library folders.
TEST(LibclangSearch, TriesWhatLibclangPathNamesAloneOrEveryPlaceInItsOrder) {
  ScratchDirectory scratch;
  const std::string root = scratch.path.string();
  // llvm-22 has no lib folder, so it adds nothing although it is the newest. llvm-9 beside llvm-14
  // shows that the folders are ordered by number and not as text, and llvm-19 holds a link and its
  // target, which are both listed.
  Lay(scratch.path,
      {"named/libclang-16.so.1", "named/libclang.so.17", "config/libclang-18.so.1", "empty/",
       "usr/lib/llvm-9/lib/libclang.so", "usr/lib/llvm-14/lib/libclang-14.so.1", "usr/lib/llvm-19/lib/libclang-19.so.1",
       "usr/lib/llvm-19/lib/libclang.so -> libclang-19.so.1", "usr/lib/llvm-22/include/",
       "usr/lib64/llvm17/lib/libclang.so.17", "usr/lib64/libclang.so.18", "usr/local/lib/libclang.so"});
  struct Case {
    const char* what;
    // The fields are, in order: whether LIBCLANG_PATH is set, its value, llvm-config's library
    // folder, whether sonames are tried too, and the root under which the system's folders are
    // looked up. Some cases with LIBCLANG_PATH turn sonames on to show that none is added then.
    LibclangSearch search;
    std::vector<std::string> expected;  // under ROOT where they start with '/'
  } cases[] = {
      {"LIBCLANG_PATH naming a file, which is tried alone",
       {true, root + "/named/libclang-16.so.1", root + "/config", false, root},
       {"/named/libclang-16.so.1"}},
      {"LIBCLANG_PATH naming a file that is not there, which is tried all the same",
       {true, root + "/named/gone.so", "", true, root},
       {"/named/gone.so"}},
      {"LIBCLANG_PATH naming a file by its bare name: the file here, not a soname",
       {true, "libclang-16.so.1", "", true, root},
       {"./libclang-16.so.1"}},
      {"LIBCLANG_PATH naming a folder: its files alone",
       {true, root + "/named", root + "/config", true, root},
       {"/named/libclang.so.17", "/named/libclang-16.so.1"}},
      {"LIBCLANG_PATH naming a folder with none", {true, root + "/empty", "", true, root}, {}},
      {"llvm-config's folder first, then LLVM's folders newest first, then the library folders",
       {false, "", root + "/config", false, root},
       {"/config/libclang-18.so.1", "/usr/lib/llvm-19/lib/libclang.so", "/usr/lib/llvm-19/lib/libclang-19.so.1",
        "/usr/lib/llvm-14/lib/libclang-14.so.1", "/usr/lib/llvm-9/lib/libclang.so",
        "/usr/lib64/llvm17/lib/libclang.so.17", "/usr/lib64/libclang.so.18", "/usr/local/lib/libclang.so"}},
  };
  // In the last case, 17 under /usr/lib64 comes after 9 under /usr/lib: newest first holds within
  // each of these two places, not across them.
  for (const Case& c : cases) {
    const std::vector<std::string> expected = Under(root, c.expected);
    const std::vector<std::string> got = LibclangCandidates(c.search);
    EXPECT_EQ(got, expected) << c.what << "\nexpected:\n" << Shown(expected, root) << "got:\n" << Shown(got, root);
  }
}

// With the soname flag on, each major version gives two bare names for the loader to look up, such
// as libclang-19.so.1 and libclang.so.19. They stand between llvm-config's folder and the library
// folders under the root.
TEST(LibclangSearch, SonamesComeAfterLlvmConfigsFolderNewestFirstThenTheUnversionedOne) {
  ScratchDirectory scratch;
  const std::string root = scratch.path.string();
  Lay(scratch.path, {"config/libclang.so", "usr/local/lib/libclang.so"});
  const std::vector<std::string> got = LibclangCandidates({false, "", root + "/config", true, root});
  // The ends of the range come from the constants, so the test still holds when the supported
  // versions change. Only the two ends of the list are compared, for the same reason.
  const std::string newest = std::to_string(NewestLibclangMajor), oldest = std::to_string(OldestLibclangMajor);
  std::vector<std::string> expected = {root + "/config/libclang.so", "libclang-" + newest + ".so.1",
                                       "libclang.so." + newest};
  // The slices below take three entries from the front and four from the back. On a shorter list
  // their iterators would leave the vector, so the test has to stop here.
  ASSERT_GT(got.size(), 5u) << Shown(got, root);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3), expected) << Shown(got, root);
  // The last four entries are the oldest version's two sonames, the name without a version, and
  // then the one file in a library folder under the root.
  expected = {"libclang-" + oldest + ".so.1", "libclang.so." + oldest, "libclang.so",
              root + "/usr/local/lib/libclang.so"};
  EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()), expected) << Shown(got, root);
}

// The number is read after the word "version" and ends at the first character that cannot belong
// to it, so "14.0.0-1ubuntu1.1" gives 14.0.0. A dot with no digit after it is dropped: "22." gives
// 22.
TEST(LibclangSearch, TellsTheVersionALibclangReports) {
  const struct {
    const char* text;
    const char* version;
    // 0 stands for text without a version. It is also what MajorVersion gives for the empty string
    // that ClangVersionNumber returns then.
    int major;
  } cases[] = {
      {"Debian clang version 19.1.7 (3~deb12u1)", "19.1.7", 19},
      {"clang version 18.1.8 (Fedora 18.1.8-1.fc40)", "18.1.8", 18},
      {"Ubuntu clang version 14.0.0-1ubuntu1.1", "14.0.0", 14},
      {"clang version 22.", "22", 22},
      {"Apple LLVM", "", 0},
      {"clang version x", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClangVersionNumber(c.text), c.version) << c.text;
    EXPECT_EQ(MajorVersion(ClangVersionNumber(c.text)), c.major) << c.text;
  }
}

// The result is the folder that holds include, not include itself, and it counts only if
// include/stddef.h is there. For version 19.1.7 the folder may be named clang/19.1.7 or clang/19,
// with the whole version preferred. The library's real folder comes before that of the link it was
// loaded by.
TEST(LibclangSearch, FindsTheBuiltinHeadersWhereEachLayoutKeepsThem) {
  struct Case {
    const char* what;
    std::vector<std::string> tree;
    const char* loaded;  // ROOT-relative
    const char* version;
    const char* expected;  // ROOT-relative; empty for none
  } cases[] = {
      {"beside the library, by its whole version",
       {"opt/llvm/lib/libclang.so", "opt/llvm/lib/clang/14.0.6/include/stddef.h"},
       "/opt/llvm/lib/libclang.so",
       "14.0.6",
       "/opt/llvm/lib/clang/14.0.6"},
      {"beside the library, by its major version only",
       {"opt/llvm/lib/libclang.so", "opt/llvm/lib/clang/19/include/stddef.h"},
       "/opt/llvm/lib/libclang.so",
       "19.1.7",
       "/opt/llvm/lib/clang/19"},
      {"the whole version before the major one",
       {"opt/llvm/lib/libclang.so", "opt/llvm/lib/clang/13/include/stddef.h",
        "opt/llvm/lib/clang/13.0.1/include/stddef.h"},
       "/opt/llvm/lib/libclang.so",
       "13.0.1",
       "/opt/llvm/lib/clang/13.0.1"},
      {"beside the library's real path before the link it was loaded by",
       {"real/libclang-19.so.19", "real/clang/19/include/stddef.h",
        "llvm/lib/libclang.so -> ../../real/libclang-19.so.19", "llvm/lib/clang/19/include/stddef.h"},
       "/llvm/lib/libclang.so",
       "19.1.7",
       "/real/clang/19"},
      {"beside the link it was loaded by",
       {"real/libclang-19.so.19", "llvm/lib/libclang.so -> ../../real/libclang-19.so.19",
        "llvm/lib/clang/19/include/stddef.h"},
       "/llvm/lib/libclang.so",
       "19.1.7",
       "/llvm/lib/clang/19"},
      {"Debian's: under the version's LLVM folder",
       {"usr/lib/x86_64-linux-gnu/libclang-16.so.16.0.6", "usr/lib/llvm-16/lib/clang/16/include/stddef.h"},
       "/usr/lib/x86_64-linux-gnu/libclang-16.so.16.0.6",
       "16.0.6",
       "/usr/lib/llvm-16/lib/clang/16"},
      {"Fedora's: under the library's prefix",
       {"usr/lib64/libclang.so.18.1", "usr/lib/clang/18/include/stddef.h"},
       "/usr/lib64/libclang.so.18.1",
       "18.1.8",
       "/usr/lib/clang/18"},
      {"Fedora's older versions: under their LLVM folder",
       {"usr/lib64/llvm17/lib/libclang.so.17", "usr/lib64/llvm17/lib/clang/17/include/stddef.h"},
       "/usr/lib64/llvm17/lib/libclang.so.17",
       "17.0.6",
       "/usr/lib64/llvm17/lib/clang/17"},
      {"a folder without the headers does not count",
       {"opt/llvm/lib/libclang.so", "opt/llvm/lib/clang/19/include/"},
       "/opt/llvm/lib/libclang.so",
       "19.1.7",
       ""},
      {"another version's do not count",
       {"opt/llvm/lib/libclang.so", "opt/llvm/lib/clang/18/include/stddef.h"},
       "/opt/llvm/lib/libclang.so",
       "19.1.7",
       ""},
  };
  for (const Case& c : cases) {
    // Each case gets a tree of its own, so headers laid for one layout cannot answer for another.
    ScratchDirectory scratch;
    const std::string root = scratch.path.string();
    Lay(scratch.path, c.tree);
    // A case that finds nothing expects an empty string. Joining the root to it would give the
    // bare root, which is a different answer.
    const std::string expected = *c.expected == '\0' ? std::string() : root + c.expected;
    EXPECT_EQ(FindResourceDir(root + c.loaded, c.version, root), expected) << c.what;
  }
}

// A folder counts only if it holds windows.h. A folder named by the user is the only one looked
// at, and if it fails, the search does not fall back to the distribution's folders, even where
// those would do.
TEST(WindowsHeaders, FindsTheNamedFolderAloneOrTheDistributionsFolderInItsOrder) {
  const std::string debian = "/usr/i686-w64-mingw32/include", fedora = "/usr/i686-w64-mingw32/sys-root/mingw/include";
  // This text has no ROOT in it: the message gives the distributions' folders as they are on an
  // installed system, although the search runs under the scratch root.
  const std::string notInstalled =
      "mingw-w64's headers for 32-bit Windows are not installed (no windows.h in /usr/i686-w64-mingw32/include or "
      "/usr/i686-w64-mingw32/sys-root/mingw/include): install Debian's mingw-w64-i686-dev or Fedora's "
      "mingw32-headers, or name their folder with --windows-headers DIR";
  struct Case {
    const char* what;
    std::vector<std::string> tree;
    const char* named;     // ROOT-relative; empty for none
    std::string expected;  // ROOT-relative
    std::string problem;   // ROOT stands for the scratch root
  } cases[] = {
      {"Debian's", {"usr/i686-w64-mingw32/include/windows.h"}, "", debian, ""},
      {"Fedora's", {"usr/i686-w64-mingw32/sys-root/mingw/include/windows.h"}, "", fedora, ""},
      {"Debian's before Fedora's",
       {"usr/i686-w64-mingw32/include/windows.h", "usr/i686-w64-mingw32/sys-root/mingw/include/windows.h"},
       "",
       debian,
       ""},
      {"a folder without windows.h is passed over",
       {"usr/i686-w64-mingw32/include/stdio.h", "usr/i686-w64-mingw32/sys-root/mingw/include/windows.h"},
       "",
       fedora,
       ""},
      {"none", {"usr/i686-w64-mingw32/include/"}, "", "", notInstalled},
      {"the named folder before the distribution's",
       {"usr/i686-w64-mingw32/include/windows.h", "mine/windows.h"},
       "/mine",
       "/mine",
       ""},
      {"a named folder without windows.h, with no other tried",
       {"usr/i686-w64-mingw32/include/windows.h", "mine/stdio.h"},
       "/mine",
       "",
       "--windows-headers ROOT/mine: it holds no windows.h: name the folder of mingw-w64's headers for i686, the one "
       "with windows.h"},
      {"a named folder that is not there",
       {"usr/i686-w64-mingw32/include/windows.h"},
       "/gone",
       "",
       "--windows-headers ROOT/gone: there is no such folder: name the folder of mingw-w64's headers for i686, the "
       "one with windows.h"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    const std::string root = scratch.path.string();
    Lay(scratch.path, c.tree);
    const WindowsHeaders found = FindWindowsHeaders(*c.named == '\0' ? std::string() : root + c.named, root);
    EXPECT_EQ(found.folder, c.expected.empty() ? std::string() : root + c.expected) << c.what;
    std::string problem = c.problem;
    // One replacement is enough, because no expected text here holds ROOT more than once.
    if (const std::size_t at = problem.find("ROOT"); at != std::string::npos) problem.replace(at, 4, root);
    // The problem is compared in the successful cases too, where it must be empty.
    EXPECT_EQ(found.problem, problem) << c.what;
  }
}

// A candidate that fails is passed over, and the reason it failed is kept for the message. If
// LIBCLANG_PATH is set, the message is about that setting; otherwise it says what to install, with
// the failed candidate in brackets if there was one.
TEST(LibclangLoad, SaysInOneLineWhatToInstallOrSetWhenNoLibclangCanBeUsed) {
  ScratchDirectory scratch;
  const std::string root = scratch.path.string();
  Lay(scratch.path, {"empty/", "text/libclang.so"}, "not a library\n");
  // copy_file does not make folders, so the target's folder must exist first.
  fs::create_directories(scratch.path / "old");
  // The copy's name carries no version, so the 12.0.1 expected below can only come from what the
  // library reports about itself.
  fs::copy_file(QUARV_FAKE_LIBCLANG_12, scratch.path / "old" / "libclang.so");
  fs::create_directories(scratch.path / "bare");
  // This one is new enough to pass the version check, which lets the search for the reader's calls
  // be the step that fails.
  fs::copy_file(QUARV_FAKE_LIBCLANG_13, scratch.path / "bare" / "libclang.so.13");
  const std::string install =
      "install Debian's libclang1-19 with libclang-common-19-dev (or those of any version from 13 on) or Fedora's "
      "clang-libs, or set LIBCLANG_PATH to the library or its folder";
  struct Case {
    const char* what;
    // The cases without LIBCLANG_PATH keep sonames off. Otherwise the loader could find a libclang
    // installed on the machine, and the load would succeed.
    LibclangSearch search;
    std::string said;  // ROOT stands for the scratch root
  } cases[] = {
      {"none at all", {false, "", "", false, root}, "no libclang of version 13 or newer is installed: " + install},
      {"only one too old, in a folder searched",
       {false, "", root + "/old", false, root},
       "no libclang of version 13 or newer is installed (ROOT/old/libclang.so is libclang 12.0.1, older than 13): " +
           install},
      {"LIBCLANG_PATH naming a folder with none",
       {true, root + "/empty", "", true, root},
       "LIBCLANG_PATH=ROOT/empty names no libclang that can be used: it holds no libclang.so, libclang.so.N or "
       "libclang-N.so*"},
      {"LIBCLANG_PATH naming a library too old",
       {true, root + "/old/libclang.so", "", true, root},
       "LIBCLANG_PATH=ROOT/old/libclang.so names no libclang that can be used: ROOT/old/libclang.so is libclang "
       "12.0.1, "
       "older than 13"},
      {"LIBCLANG_PATH naming a library without the reader's calls",
       {true, root + "/bare", "", true, root},
       "LIBCLANG_PATH=ROOT/bare names no libclang that can be used: ROOT/bare/libclang.so.13 (libclang 13.0.1) has no "
       "clang_createIndex"},
  };
  for (const Case& c : cases) {
    const Libclang clang = LoadLibclangFrom(c.search);
    EXPECT_FALSE(clang.loaded) << c.what;
    std::string said = c.said;
    // Some of these texts name ROOT twice, once for the setting and once for the library, so the
    // replacing goes on until none is left.
    for (std::size_t at = said.find("ROOT"); at != std::string::npos; at = said.find("ROOT", at))
      said.replace(at, 4, root);
    EXPECT_EQ(clang.problem, said) << c.what;
  }
  // A file that is no library at all: the loader's own words say why.
  const Libclang text = LoadLibclangFrom({true, root + "/text/libclang.so", "", true, root});
  EXPECT_FALSE(text.loaded);
  // Only the start is compared, since the rest is the system loader's text, which can differ
  // between systems.
  EXPECT_TRUE(text.problem.starts_with("LIBCLANG_PATH=" + root +
                                       "/text/libclang.so names no libclang that can be used: " + root +
                                       "/text/libclang.so: "))
      << text.problem;
  // Whatever the loader says, the message has to stay on one line.
  EXPECT_EQ(text.problem.find('\n'), std::string::npos) << text.problem;
}

TEST(LibclangLoad, SaysWhatToInstallWhenTheLibclangTakenHasNoBuiltinHeaders) {
  const int major = LibclangForTest(19);
  const std::string installed = InstalledLibclang(major), number = std::to_string(major);
  // Without this file the link made below would lead nowhere, and the test would fail with a
  // message about a missing library instead of missing headers.
  ASSERT_TRUE(fs::exists(installed)) << installed << " is not installed (Debian's libclang1-" << number
                                     << ", which scripts/install-deps installs)";
  // A link to it, in a tree with no builtin headers beside it: its real
  // file's folder has none either, and the tree has no LLVM folder.
  ScratchDirectory scratch;
  const std::string root = scratch.path.string();
  Lay(scratch.path, {"lib/libclang.so -> " + installed});
  const Libclang clang = LoadLibclangFrom({true, root + "/lib/libclang.so", "", true, root});
  // The library itself can be opened here and has the reader's calls, but without its builtin
  // headers it still does not count as loaded.
  EXPECT_FALSE(clang.loaded);
  // Only the major version is known here, so the text is checked up to the dot after it and then
  // from the bracket on. The minor version between the two is left open.
  EXPECT_TRUE(clang.problem.starts_with("clang's builtin headers for libclang " + number + ".")) << clang.problem;
  // The path in the message is the link that LIBCLANG_PATH named, not the real file behind it.
  const std::string rest = " (" + root + "/lib/libclang.so) are not installed: install Debian's libclang-common-" +
                           number + "-dev or Fedora's clang-libs, or set LIBCLANG_PATH to a libclang that has them";
  EXPECT_TRUE(clang.problem.ends_with(rest)) << clang.problem;
}
