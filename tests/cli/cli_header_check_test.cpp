// quarv-decls --check --header, in-process: each line that cannot call its
// function named with its first reason, and the lines --header writes held
// against the same header and against mingw-w64's import libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "messages.h"
#include "text_lines.h"

namespace fs = std::filesystem;

// The Windows build reads no header (cli_header_test.cpp).
#ifndef _WIN32

// One line of a declarations file that --check --header reads, and what it
// must say of it: the reason the line fails, or nothing.
struct CheckedLine {
  // Printed only in the failure message for a line that should pass; a line that should fail is
  // identified by its expected text instead.
  const char* what;
  // Appended straight after the generated name, so "%(a%)" in the first entry becomes
  // Case1%(a%):"Matched".
  const char* signature;   // from the return suffix to the closing parenthesis
  // Written as the library exports it, decoration included where there is one: "Strings@16", but
  // plain "Matched". Several entries may name the same export, since each gets its own CaseN name.
  const char* exportName;  // of the library the file declares
  // An empty reason covers two outcomes that look the same line by line: compared and found right,
  // or not compared at all. Only the counts in the summary tell them apart.
  std::string reason;      // empty: the line passes, or is not compared
};

// A file of `lines` (each declared under a name of its own), checked with
// --check --header against `library`: each line that fails is said once,
// with its first reason, and no other line is; then the summary. Exits 1
// when a line fails.
void ExpectCheckSays(const std::string& header, const std::string& library, const std::vector<CheckedLine>& lines,
                     const std::string& summary) {
  std::string file = ".lib \"" + fs::path(library).filename().string() + "\"\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i)
    file += "Case" + std::to_string(i + 1) + lines[i].signature + ":\"" + lines[i].exportName + "\"\r\n";
  WriteFileBytes("Checked.decls", file);
  const CliRun run = RunCli({"--check", "Checked.decls", "--header", header, library});
  std::vector<std::string> expected;
  bool anyFails = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Nothing is expected for such an entry here; the second loop over the lines checks that the
    // output does not mention it.
    if (lines[i].reason.empty()) continue;
    anyFails = true;
    // The whole message is rebuilt, declaration included. For the first entry of the typed.h test
    // it starts: quarv-decls: Checked.decls:2: Case1%(a%):"Matched": declares 1 parameter.
    expected.push_back("quarv-decls: Checked.decls:" + std::to_string(i + 2) + ": Case" + std::to_string(i + 1) +
                       lines[i].signature + ":\"" + lines[i].exportName + "\": " + lines[i].reason);
  }
  // The summary is expected whether or not a line fails, so a clean file still gives exactly one
  // line of output.
  expected.push_back("quarv-decls: " + summary);
  const std::vector<std::string> said = Lines(run.err);
  // A count of exactly 1 catches a repeated message as well as a missing one. The order of the
  // messages is not checked.
  for (const std::string& line : expected)
    EXPECT_EQ(std::count(said.begin(), said.end(), line), 1) << "expected once: " << line << "\nsaid:\n" << run.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].reason.empty()) continue;
    const std::string named = "Checked.decls:" + std::to_string(i + 2) + ":";
    EXPECT_EQ(run.err.find(named), std::string::npos) << lines[i].what << ": said of a line that passes:\n" << run.err;
  }
  // The expected lines all differ, by their line numbers, and each was counted once above. An
  // equal total therefore leaves no room for any further output.
  EXPECT_EQ(said.size(), expected.size()) << run.err;
  EXPECT_EQ(run.exitCode, anyFails ? ExitFailure : ExitSuccess) << run.err;
  EXPECT_EQ(ReadFileBytes("Checked.decls"), file) << "the check changes nothing";
}

// Covers the reasons one after another against the small typed.h, where each case can be isolated.
// Most failing entries keep the byte count right, so that the reason under test is the one
// reported and not a difference in size.
TEST(CliHeader, CheckNamesEachLineThatCannotCallItsFunction) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  // Each declared parameter is one slot of 4 bytes, whatever its suffix. Three parameters make 12
  // bytes, which fails against the four pointers of Strings (16), while a double fills two slots:
  // d1 and d2 together stand for the header's double d. Names are not compared, so (left%,right%)
  // passes for (int a, int b). An untyped line, with Int1%, Int2% as names, is judged by its bytes
  // alone: two pass for Matched, three fail for Strings and get the hint about --update --header.
  const std::vector<CheckedLine> lines = {
      {"other bytes", "%(a%)", "Matched",
       "declares 1 parameter (4 bytes); the header's Matched takes 8 bytes: (int a, int b)"},
      {"other bytes of a decorated export", "%(a%,b%,c%)", "_Matched@8",
       "declares 3 parameters (12 bytes); the header's Matched takes 8 bytes: (int a, int b)"},
      {"an untyped line of other bytes", "%(Int1%,Int2%,Int3%)", "Strings@16",
       "declares 3 parameters (12 bytes); the header's Strings takes 16 bytes: (char *text, const char *constText, "
       "signed char *signedText, unsigned char *bytes); --update --header types it"},
      {"a string into a buffer", "%(text$,constText$,signedText%,bytes%)", "Strings@16",
       "text$: the header's char *text is a buffer Strings writes into"},
      {"a string into a buffer of signed char", "%(text%,constText$,signedText$,bytes%)", "Strings@16",
       "signedText$: the header's signed char *signedText is a buffer Strings writes into"},
      {"a string into an array of char", "%(array%,text$,function%)", "Decayed@12",
       "text$: the header's char[] text is a buffer Decayed writes into"},
      {"a string for bytes", "%(text%,constText$,signedText%,bytes$)", "Strings@16",
       "bytes$: the header's unsigned char *bytes is not a string"},
      {"a string for an integer", "%(a$,b%)", "Matched", "a$: the header's int a is not a string"},
      {"a string for a wide string", "%(wide$,alsoWide%)", "Wide@8",
       "wide$: the header's const wchar_t *wide is a wide string, not a string of char"},
      {"a float for an integer", "%(a%,b#)", "Matched", "b#: the header's int b is not a float"},
      {"a float over a slot of a double", "%(d1#,d2%,a%,x1%,x2%,x3%)", "SlotNames",
       "d1#: the header's double d is not a float"},
      {"an integer for a float", "#(value%)", "Floats@4", "value%: the header's float value is a float, passed as #"},
      {"a float return of an integer", "#()", "ReturnsShort",
       "the return #: the header's ReturnsShort returns short, not a floating-point value"},
      {"an integer return of a double", "%()", "ReturnsDouble",
       "the return %: the header's ReturnsDouble returns double, which comes back in the FPU's register: declare it #"},
      {"a string return of a float", "$()", "ReturnsFloat",
       "the return $: the header's ReturnsFloat returns float, which comes back in the FPU's register: declare it #"},
      {"a string return of bytes", "$()", "ReturnsBytes",
       "the return $: the header's ReturnsBytes returns unsigned char *, not a pointer to char"},
      {"a variable", "%()", "NotAFunction",
       "it is declared as a variable (int NotAFunction), not a function: a call would jump into its data"},
      // Lines that pass.
      {"addresses for strings", "%(text%,constText%,signedText%,bytes%)", "Strings@16", ""},
      {"other names", "%(left%,right%)", "Matched", ""},
      {"a double as two slots", "%(a%,b%,c%,d%,e%,f%)", "SlotNames", ""},
      {"a string return of char *", "$()", "ReturnsString", ""},
      {"a string return of const signed char *", "$()", "ReturnsSignedString", ""},
      {"an untyped line of the same bytes", "%(Int1%,Int2%)", "Matched", ""},
      {"a variadic function's further arguments", "%(format$,more%)", "Variadic", ""},
      // Lines that are not compared.
      {"not declared", "$(a$)", "Undeclared", ""},
      {"declared without a prototype", "$(a$)", "NoPrototype", ""},
      {"declared fastcall", "#(a$)", "@Fast@4", ""},
  };
  // The counts follow from the table: 17 entries with a reason and 7 that pass make 24 compared.
  // Of the other 3, Undeclared is not declared, and NoPrototype and @Fast@4 are declared but not
  // typed. Adding an entry above means changing these numbers too.
  ExpectCheckSays("typed.h", "Typed.dll", lines,
                  "typed.h: 24 of 27 declarations compared with their prototypes, 17 differ; 1 not declared there, 2 "
                  "declared there but not typed");
}

TEST(CliHeader, CheckQuotesALongLineAndItsParameterCut) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  // 301 characters with the $, in a line longer still, so both the quoted line and the quoted
  // parameter go through Excerpt. The second parameter, b%, makes up the 8 bytes of Matched;
  // without it the byte count would be reported instead of the string.
  const std::string parameter = std::string(300, 'p') + "$";
  const std::string line = "Long%(" + parameter + ",b%):\"Matched\"";
  WriteFileBytes("Long.decls", ".lib \"Typed.dll\"\r\n" + line + "\r\n");
  const CliRun run = RunCli({"--check", "Long.decls", "--header", "typed.h", "Typed.dll"});
  EXPECT_EQ(run.exitCode, ExitFailure);
  // Excerpt is called here too, so the test holds that both quotations are cut by that function,
  // not at what length. The newline at the end shows that nothing follows the reason.
  EXPECT_NE(run.err.find("quarv-decls: Long.decls:2: " + Excerpt(line) + ": " + Excerpt(parameter) +
                         ": the header's int a is not a string\n"),
            std::string::npos)
      << run.err;
}

// Runs the same check on real prototypes, where types are typedefs and are quoted as the header
// spells them: LPSTR, LPCSTR, LPPOINT. LPSTR makes a $ parameter a buffer the function writes
// into, while LPCSTR accepts it.
TEST(CliHeader, CheckFindsWhatAHandTypedLineGetsWrongInWindowsHeaders) {
  CurrentScratchDirectory scratch;
  WriteFileBytes("W.h", std::string("#include <windows.h>\n"));
  const std::string user32 = "/usr/lib/i386-linux-gnu/wine/i386-windows/user32.dll";
  // Without Wine's DLL the test fails here; it is not skipped.
  ASSERT_TRUE(fs::exists(user32));
  // wsprintfA appears twice. Its first parameter has no name in the header, so the message calls
  // it by position, "parameter 1 (LPSTR)". It is also variadic, so the value% and text$ after the
  // format are accepted without a prototype to hold them against.
  const std::vector<CheckedLine> lines = {
      {"a string for the text it returns", "%(hWnd%,lpString$,nMaxCount%)", "GetWindowTextA",
       "lpString$: the header's LPSTR lpString is a buffer GetWindowTextA writes into"},
      {"a parameter left out", "%(hWnd%,lpText$,lpCaption$)", "MessageBoxA",
       "declares 3 parameters (12 bytes); the header's MessageBoxA takes 16 bytes: (HWND hWnd, LPCSTR lpText, LPCSTR "
       "lpCaption, UINT uType)"},
      {"a string for a structure", "%(lpPoint$)", "GetCursorPos",
       "lpPoint$: the header's LPPOINT lpPoint is not a string"},
      {"a string into a parameter without a name", "%(buffer$,format$)", "wsprintfA",
       "buffer$: the header's parameter 1 (LPSTR) is a buffer wsprintfA writes into"},
      {"a float return", "#(lpsz%)", "CharUpperA",
       "the return #: the header's CharUpperA returns LPSTR, not a floating-point value"},
      {"a string it reads", "%(hWnd%,lpString$)", "SetWindowTextA", ""},
      {"other names, an address for a string", "%(h%,text%,caption$,type%)", "MessageBoxA", ""},
      {"the text it returns", "$(lpsz%)", "CharUpperA", ""},
      {"further arguments", "%(buffer%,format$,value%,text$)", "wsprintfA", ""},
  };
  // 5 entries with a reason and 4 without make the 9. The summary is matched as a whole line, so
  // this also shows that the "declared there but not typed" part is left out when there is none.
  ExpectCheckSays("W.h", user32, lines,
                  "W.h: 9 of 9 declarations compared with their prototypes, 5 differ; 0 not declared there");
}

// A round trip: whatever --header writes, --check --header must accept. A typing rule changed on
// one side only shows up here as a difference.
TEST(CliHeader, EveryFileHeaderWritesPassesTheCheckAgainstTheSameHeader) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  // Once with the defaults and once with --undecorate, because the check must find the prototype
  // whichever way the declarations were written.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--undecorate"}}) {
    std::vector<std::string> args = {"--header", "typed.h", "-o", "Typed.decls"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("Typed.dll");
    // Removes the file of the previous pass, so that the check below can only read what this run
    // wrote. On the first pass a missing file is no error.
    fs::remove("Typed.decls");
    ASSERT_EQ(RunCli(args).exitCode, ExitSuccess) << Joined(args);
    const CliRun check = RunCli({"--check", "Typed.decls", "--header", "typed.h", "Typed.dll"});
    EXPECT_EQ(check.exitCode, ExitSuccess) << Joined(args) << "\n" << check.err;
    EXPECT_EQ(Lines(check.err).size(), 1u) << Joined(args) << ": only the summary\n" << check.err;
    // The text before the 0 matters: ", 10 differ;" would not match. The number of declarations
    // compared is left open.
    EXPECT_NE(check.err.find(" declarations compared with their prototypes, 0 differ;"), std::string::npos)
        << check.err;
  }
  // The check takes what the header takes, and refuses what it refuses.
  WriteFileBytes("bad.h", std::string("Names(const char *a, b);\n"));
  // Typed.decls is still the file of the last pass and is sound, so the failure can only come from
  // bad.h, whose second parameter has no type.
  const CliRun refused = RunCli({"--check", "Typed.decls", "--header", "bad.h", "Typed.dll"});
  EXPECT_EQ(refused.exitCode, ExitFailure) << refused.err;
  EXPECT_NE(refused.err.find("the header bad.h is refused"), std::string::npos) << refused.err;
  // --header does not go with --list, and this is answered as wrong usage, not as a header that
  // was refused.
  EXPECT_EQ(RunCli({"--list", "--header", "typed.h", "Typed.dll"}).exitCode, ExitUsage);
}

// The stack size of every stdcall function of a real library, as its
// declaration gives it, against the decoration @N of mingw-w64's import
// library for it, which states the size of every parameter by means of its
// own.
TEST(CliHeader, EveryTypedStdcallFunctionOfRealLibrariesTakesWhatTheImportLibrarySays) {
  const fs::path wine = "/usr/lib/i386-linux-gnu/wine/i386-windows";
  const fs::path mingw = "/usr/i686-w64-mingw32/lib";
  CurrentScratchDirectory scratch;
  // winsock2.h before windows.h, which would take the older winsock.h.
  WriteFileBytes("windows-api.h", std::string("#include <winsock2.h>\n#include <windows.h>\n#include <commctrl.h>\n"));
  // Group 3 is the parameter list and group 4 the export name. The \r is part of the pattern
  // because the declarations end in CRLF and Lines leaves the \r on. The raw string needs its own
  // delimiter, re, since the pattern itself contains a parenthesis followed by a quote.
  const std::regex declaration(R"re(^(.*)([%$#])\((.*)\):"(.*)"\r$)re");
  // Matches symbols such as "00000000 T _MessageBoxA@16", giving MessageBoxA and 16. Cdecl
  // functions carry no @N and so never enter the map, which limits the comparison to stdcall.
  const std::regex decorated(R"(^[0-9a-f]* *[TI] _([A-Za-z0-9_]+)@([0-9]+)$)");
  for (const char* library : {"user32", "kernel32", "gdi32", "advapi32", "comdlg32", "shell32", "winmm", "version",
                              "ole32", "oleaut32", "comctl32", "ws2_32"}) {
    const fs::path dll = wine / (std::string(library) + ".dll");
    const fs::path importLibrary = mingw / ("lib" + std::string(library) + ".a");
    ASSERT_TRUE(fs::exists(dll) && fs::exists(importLibrary)) << library;
    std::map<std::string, unsigned long> stackBytes;
    // popen succeeds as long as a shell starts, even if nm is missing or fails, and its error
    // output is dropped. The check for an empty map after the loop is what notices that.
    std::FILE* nm = popen(("i686-w64-mingw32-nm " + importLibrary.string() + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(nm, nullptr) << library;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, nm) != nullptr) {
      std::string line = buffer;
      // fgets keeps the newline, and regex_match must match the whole line, so it has to go first.
      if (!line.empty() && line.back() == '\n') line.pop_back();
      std::smatch match;
      if (std::regex_match(line, match, decorated)) stackBytes[match[1]] = std::stoul(match[2]);
    }
    pclose(nm);
    ASSERT_FALSE(stackBytes.empty()) << library << ": nothing read from " << importLibrary;

    // The empty prefix leaves each function under its export's own name, and "-o -" sends the
    // declarations to standard output, where run.out holds them.
    const CliRun run = RunCli({"--header", "windows-api.h", "--prefix", "", "-o", "-", dll.string()});
    ASSERT_EQ(run.exitCode, ExitSuccess) << library << ": " << run.err;
    std::size_t checked = 0, typed = 0;
    for (const std::string& line : Lines(run.out)) {
      std::smatch match;
      // Passes over what is not a declaration, such as the .lib line.
      if (!std::regex_match(line, match, declaration)) continue;
      const std::string parameters = match[3];
      // This is the default line of an export that got no prototype. Its two parameters are
      // placeholders, so their size says nothing about the function.
      if (parameters == "Int1%,Int2%") continue;
      ++typed;
      const auto bytes = stackBytes.find(match[4]);
      // The import library gives no size for this export, for instance because it is cdecl like
      // wsprintfA. It still counts as typed, which the last expectation of the loop allows for.
      if (bytes == stackBytes.end()) continue;
      ++checked;
      // One more slot than there are commas, except that an empty list has none. MessageBoxA has 3
      // commas, so 4 slots and 16 bytes, the same as _MessageBoxA@16. A double is already written
      // as two slots, so multiplying by 4 holds for it too.
      const unsigned long slots = parameters.empty() ? 0 : std::count(parameters.begin(), parameters.end(), ',') + 1;
      EXPECT_EQ(slots * 4, bytes->second) << library << ": " << line;
    }
    // Compared as a std::string, since == on two const char* would compare addresses.
    if (std::string(library) == "user32") {
      // The README's example among them.
      for (const char* line : {"MessageBoxA%(hWnd%,lpText$,lpCaption$,uType%):\"MessageBoxA\"",
                               "CreateWindowExA%(dwExStyle%,lpClassName$,lpWindowName$,dwStyle%,X%,Y%,nWidth%,"
                               "nHeight%,hWndParent%,hMenu%,hInstance%,lpParam%):\"CreateWindowExA\"",
                               "GetCursorPos%(lpPoint%):\"GetCursorPos\""})
        EXPECT_NE(run.out.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
    }
    // What --header writes passes the check against the same header.
    const std::string written = std::string(library) + ".decls";
    // The very bytes captured above go back in, so the check reads the same declarations that were
    // just compared with the import library.
    WriteFileBytes(written, run.out);
    const CliRun check = RunCli({"--check", written, "--header", "windows-api.h", dll.string()});
    EXPECT_EQ(check.exitCode, ExitSuccess) << library << ": " << check.err;
    EXPECT_NE(check.err.find(" declarations compared with their prototypes, 0 differ;"), std::string::npos)
        << library << ": " << check.err;
    std::printf("%s: %zu typed, %zu of them checked against %s\n", library, typed, checked,
                importLibrary.filename().string().c_str());
    // Exports without a known size are skipped silently, so the loop could pass having compared
    // almost nothing. This demands more than half: of 5 typed, at least 3. With none typed it
    // fails as well, as 0 is not greater than 0.
    EXPECT_GT(checked, typed / 2) << library << ": most typed functions are stdcall ones the import library names";
  }
}

#endif
