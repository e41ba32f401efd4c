// quarv-decls --header: declarations typed from a C header, in-process.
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
#include "messages.h"
#include "pe_image_builder.h"
#include "text_lines.h"

namespace fs = std::filesystem;

#ifdef _WIN32

TEST(CliHeader, TheWindowsBuildSaysItNeedsTheLinuxOneAndExits2) {
  CurrentScratchDirectory scratch;
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--header", "mylib.h", "-o", "out.decls", "MyLib.dll"},
           std::vector<std::string>{"--check", "out.decls", "--header", "mylib.h", "MyLib.dll"},
       }) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, ExitUsage) << Joined(args);
    EXPECT_EQ(run.err,
              "quarv-decls: --header needs the Linux build of quarv-decls: this one has no libclang to read headers "
              "with\n")
        << Joined(args);
    EXPECT_FALSE(fs::exists("out.decls")) << Joined(args);
  }
}

#else

namespace {

const fs::path Fixtures = fs::path(QUARV_SOURCE_DIR) / "tests" / "fixtures";

// The fixture header and its library in the current folder, so that what
// is said about them names them as a user would.
void CopyTypedFixtures() {
  fs::copy_file(Fixtures / "typed.h", "typed.h");
  fs::copy_file(QUARV_TYPED_LIBRARY, "Typed.dll");
}

}  // namespace

TEST(CliHeader, TypesEveryExportTheFixtureHeaderDeclares) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  const CliRun run = RunCli({"--header", "typed.h", "-o", "Typed.decls", "Typed.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / "Typed.decls"));
  const std::string said = "quarv-decls: Typed.dll: ";
  const std::vector<std::string> expected = {
      said + "\"@Fast@4\" keeps the default declaration: its calling convention is fastcall, neither cdecl nor stdcall",
      said + "\"Decayed@12\": parameter text (char[]) is a buffer the function may write into, declared as text%",
      said + "\"Large@56\": parameter d (double) takes 8 bytes, declared as d_1%,d_2%",
      said + "\"Large@56\": parameter ld (long double) takes 12 bytes, declared as ld_1%,ld_2%,ld_3%",
      said + "\"Large@56\": parameter ll (long long) takes 8 bytes, declared as ll_1%,ll_2%",
      said + "\"Large@56\": parameter six (Six) takes 6 bytes, declared as six_1%,six_2%",
      said + "\"Large@56\": parameter twelve (Twelve) takes 12 bytes, declared as twelve_1%,twelve_2%,twelve_3%",
      said + "\"Large@56\": parameter eight (Eight) takes 8 bytes, declared as eight_1%,eight_2%",
      said +
          "\"Misdecorated@8\" keeps the default declaration: its decoration @8 differs from the 4 bytes of its "
          "parameters",
      said + "\"NoPrototype\" keeps the default declaration: it is declared without a prototype",
      said +
          "\"NotAFunction\" is left out: it is declared as a variable (int NotAFunction), not a function: a call "
          "would jump into its data",
      said +
          "\"ReturnsComplex\" keeps the default declaration: it returns a type of more than 4 bytes (_Complex "
          "double)",
      said + "\"ReturnsLongLong\": it returns a 64-bit integer (long long), of which only the low half comes back",
      said + "\"ReturnsStruct\" keeps the default declaration: it returns a struct or union by value (Four)",
      said + "\"ReturnsUnion\" keeps the default declaration: it returns a struct or union by value (Eight)",
      said + "\"SlotNames\": parameter d (double) takes 8 bytes, declared as d_1%,d_2%",
      said + "\"SlotNames\": parameter x (double) takes 8 bytes, declared as Arg4_1%,Arg4_2%",
      said + "\"Strings@16\": parameter text (char *) is a buffer the function may write into, declared as text%",
      said +
          "\"Strings@16\": parameter signedText (signed char *) is a buffer the function may write into, declared "
          "as signedText%",
      said + "\"Vararg@8\": parameter arguments (va_list) is a va_list, declared as arguments%",
      said + "\"Variadic\": it takes further arguments (...), which are not declared",
      said + "\"Wide@8\": parameter wide (const wchar_t *) is a wide string, declared as wide%",
      said + "\"Wide@8\": parameter alsoWide (LPCWSTR_LIKE) is a wide string, declared as alsoWide%",
      "quarv-decls: typed.h gave the parameters of 25 of the 32 functions declared for Typed.dll",
      "quarv-decls: Typed.dll: 1 of its 33 exports left out: 1 declared in typed.h as a variable",
  };
  EXPECT_EQ(Lines(run.err), expected);

  // Standard output gets the same bytes; undecorated names keep what the
  // header gives them, and the decorated twin of Matched is left out.
  struct Case {
    std::vector<std::string> options;
    const char* expected;
  } cases[] = {
      {{"-o", "-"}, "Typed.decls"},
      {{"--undecorate", "-o", "-"}, "Typed-undecorated.decls"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--header", "typed.h"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("Typed.dll");
    const CliRun toOutput = RunCli(args);
    EXPECT_EQ(toOutput.exitCode, ExitSuccess) << Joined(args);
    EXPECT_EQ(toOutput.out, ReadFileBytes(Fixtures / c.expected)) << Joined(args);
  }

  // One header for several libraries, each file as a run for it alone
  // writes it.
  fs::copy_file(QUARV_SAMPLE_LIBRARY, "MyLib.dll");
  fs::create_directory("out");
  const CliRun several = RunCli({"--header", "typed.h", "-d", "out", "Typed.dll", "MyLib.dll"});
  ASSERT_EQ(several.exitCode, ExitSuccess) << several.err;
  EXPECT_EQ(ReadFileBytes("out/Typed.decls"), ReadFileBytes(Fixtures / "Typed.decls"));
  EXPECT_EQ(ReadFileBytes("out/MyLib.decls"), ReadFileBytes(Fixtures / "MyLib.decls"));
  EXPECT_NE(several.err.find("typed.h gave the parameters of 0 of the 3 functions declared for MyLib.dll"),
            std::string::npos)
      << several.err;
}

// --only and --typed-only choose which exports get a line; every line that
// is kept is the one the run without them writes, in the same order, and
// what is left out is counted by reason.
TEST(CliHeader, OnlyAndTypedOnlyLeaveOutWhatTheyDoNotChoose) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  // CR LF and LF lines, a blank line, a name the library does not export and
  // no line end at the end.
  WriteFileBytes("names.txt", std::string("Matched\r\nStrings@16\n\nNotExported\nUndeclared\n_Matched@8"));
  const std::vector<std::string> untyped = {"@Fast@4",        "Misdecorated@8", "NoPrototype",  "NotAFunction",
                                            "ReturnsComplex", "ReturnsStruct",  "ReturnsUnion", "Undeclared"};
  const std::vector<std::string> listed = {"Matched", "Strings@16", "Undeclared", "_Matched@8"};
  const std::string leftOutUntyped =
      "quarv-decls: Typed.dll: \"NoPrototype\" is left out: it is declared without a prototype\n";
  const struct Case {
    const char* what;
    bool byList, typedOnly;
    const char* summary;
  } cases[] = {
      {"--typed-only", false, true,
       "Typed.dll: 8 of its 33 exports left out: 1 not declared in typed.h, 6 declared there but not typed, 1 "
       "declared there as a variable"},
      {"--only", true, false, "Typed.dll: 29 of its 33 exports left out: 29 not named in names.txt"},
      {"both", true, true,
       "Typed.dll: 30 of its 33 exports left out: 29 not named in names.txt, 1 not declared in typed.h, 0 "
       "declared there but not typed"},
  };
  const auto among = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const std::vector<std::string> everyLine = Lines(ReadFileBytes(Fixtures / "Typed.decls"));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--header", "typed.h"};
    if (c.byList) args.insert(args.end(), {"--only", "names.txt"});
    if (c.typedOnly) args.push_back("--typed-only");
    args.insert(args.end(), {"-o", "Typed.decls", "Typed.dll"});
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    std::string expected = everyLine[0] + "\n";
    for (std::size_t i = 1; i < everyLine.size(); ++i) {
      const std::string& line = everyLine[i];  // ...:"NAME"\r
      const std::size_t quote = line.find(":\"");
      const std::string exportName = line.substr(quote + 2, line.size() - quote - 4);
      if ((!c.byList || among(listed, exportName)) && (!c.typedOnly || !among(untyped, exportName)))
        expected += line + "\n";
    }
    EXPECT_EQ(ReadFileBytes("Typed.decls"), expected) << c.what;
    EXPECT_NE(run.err.find("quarv-decls: " + std::string(c.summary) + "\n"), std::string::npos)
        << c.what << ": expected the line \"" << c.summary << "\", got:\n"
        << run.err;
    // NoPrototype, which the list does not name, is told as left out only
    // where the header alone leaves it out.
    EXPECT_EQ(run.err.find(leftOutUntyped) != std::string::npos, c.typedOnly && !c.byList) << c.what << ":\n"
                                                                                           << run.err;
  }
}

TEST(CliHeader, CountsEveryLineAlsoWhenStandardOutputTakesTheLinesInBlocks) {
  CurrentScratchDirectory scratch;
  // Lines longer than a block of output: each goes out as soon as it is made.
  const std::vector<std::string> names = {std::string(70000, 'A'), std::string(70000, 'B')};
  WriteFileBytes("Long.dll", BuildPeImageWithNames(names).bytes);
  WriteFileBytes("none.h", std::string("int Unrelated(void);\n"));
  const CliRun run = RunCli({"--header", "none.h", "-o", "-", "Long.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  EXPECT_EQ(run.out, RunCli({"-o", "-", "Long.dll"}).out) << "the header types neither";
  EXPECT_EQ(run.err, "quarv-decls: none.h gave the parameters of 0 of the 2 functions declared for Long.dll\n");
}

TEST(CliHeader, UpdateTypesOnlyTheLinesThatAreStillUntyped) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* expected;
  } cases[] = {
      {"update", {}, "Typed-updated.decls"},
      {"update adding new exports", {"--add-new"}, "Typed-updated-added.decls"},
  };
  for (const Case& c : cases) {
    fs::copy_file(Fixtures / "Typed-edited.decls", "Typed.decls", fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {"--update", "Typed.decls", "--header", "typed.h"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("Typed.dll");
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / c.expected)) << c.what;
    // A second run finds nothing left to type.
    const CliRun again = RunCli(args);
    EXPECT_EQ(again.exitCode, ExitSuccess) << c.what;
    EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / c.expected)) << c.what << ", run again";
  }
}

TEST(CliHeader, UpdateSaysWhatItTypedAndWhy) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  fs::copy_file(Fixtures / "Typed-edited.decls", "Typed.decls");
  const CliRun run = RunCli({"--update", "Typed.decls", "--header", "typed.h", "Typed.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  const std::vector<std::string> said = Lines(run.err);
  for (const std::string& line : {
           std::string("quarv-decls: Typed.decls:3: typed:   TypedStrings@16%(text%,constText$,signedText%,bytes%):"
                       "\"Strings@16\"  "),
           std::string("quarv-decls: Typed.decls:4: typed: MyFloats#(value#):\"Floats@4\""),
           std::string("quarv-decls: Typed.dll: \"NoPrototype\" keeps the default declaration: it is declared without "
                       "a prototype"),
           std::string("quarv-decls: Typed.decls: not declared: \"NotAFunction\", which Typed.dll exports (--add-new "
                       "does not add it: typed.h declares it as a variable, not a function)"),
           std::string("quarv-decls: typed.h gave the parameters of 5 of the 7 untyped declarations of Typed.decls"),
       })
    EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << "not said: " << line << "\nsaid:\n" << run.err;
}

TEST(CliHeader, AHeaderThatDoesNotCompileIsRefusedAndNothingIsWritten) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  struct Case {
    const char* what;
    const char* header;  // its text; null for a header that is not there, empty for a folder
    // The start of the line that says why, in the words of each libclang
    // that words it differently.
    std::vector<std::string> said;
  } cases[] = {
      {"a syntax error", "int f(int a;\n", {"quarv-decls: bad.h:1:12: error: expected ')'"}},
      {"an unknown type", "int f(frob a);\n", {"quarv-decls: bad.h:1:7: error: unknown type name 'frob'"}},
      {"a missing include",
       "#include \"missing.h\"\nint f(int a);\n",
       {"quarv-decls: bad.h:1:10: fatal error: 'missing.h' file not found"}},
      {"an #error", "#error not for this target\n", {"quarv-decls: bad.h:1:2: error: not for this target"}},
      {"a type left out, which C takes for int",
       "Names(const char *a, b);\n",
       {"quarv-decls: bad.h:1:22: error: type specifier missing, defaults to 'int'"}},
      {"a call of a function not declared",
       "enum { Size = sizeof(Undeclared(1)) };\n",
       {"quarv-decls: bad.h:1:22: error: implicit declaration of function 'Undeclared'",
        "quarv-decls: bad.h:1:22: error: call to undeclared function 'Undeclared'"}},
      {"no such file", nullptr, {"quarv-decls: cannot read bad.h: No such file or directory"}},
      {"a folder", "", {"quarv-decls: cannot read bad.h: it is not a regular file"}},
  };
  const std::string before = "an earlier file\r\n";
  for (const Case& c : cases) {
    fs::remove("bad.h");
    if (c.header != nullptr && *c.header == '\0') {
      fs::create_directory("bad.h");
    } else if (c.header != nullptr) {
      WriteFileBytes("bad.h", std::string(c.header));
    }
    WriteFileBytes("Typed.decls", before);
    WriteFileBytes("Kept.decls", ReadFileBytes(Fixtures / "Typed-edited.decls"));
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--header", "bad.h", "-o", "Typed.decls", "Typed.dll"},
             std::vector<std::string>{"--header", "bad.h", "-o", "-", "Typed.dll"},
             std::vector<std::string>{"--update", "Kept.decls", "--header", "bad.h", "Typed.dll"},
         }) {
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, ExitFailure) << c.what << ": " << Joined(args);
      EXPECT_EQ(run.out, "") << c.what << ": " << Joined(args);
      const std::vector<std::string> said = Lines(run.err);
      ASSERT_GE(said.size(), 2u) << c.what << ": " << run.err;
      EXPECT_EQ(said[0], "quarv-decls: the header bad.h is refused, nothing written:") << c.what;
      EXPECT_TRUE(std::any_of(c.said.begin(), c.said.end(),
                              [&](const std::string& start) { return said[1].starts_with(start); }))
          << c.what << ": " << said[1];
    }
    EXPECT_EQ(ReadFileBytes("Typed.decls"), before) << c.what;
    EXPECT_EQ(ReadFileBytes("Kept.decls"), ReadFileBytes(Fixtures / "Typed-edited.decls")) << c.what;
  }
}

TEST(CliHeader, IncludeFoldersAndDefinitionsReachTheHeader) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  fs::create_directory("inc");
  WriteFileBytes("inc/part.h", std::string("int Names(int fromPart);\n"));
  WriteFileBytes("top.h", std::string("#include <part.h>\n"
                                      "#if WANTED == 2 && defined(ALSO)\n"
                                      "int NoPrototype(const char* wanted);\n"
                                      "#endif\n"));
  for (const std::vector<std::string>& options : {
           std::vector<std::string>{"-I", "inc", "-D", "WANTED=2", "-D", "ALSO"},
           std::vector<std::string>{"-Iinc", "-DWANTED=2", "-DALSO"},
       }) {
    std::vector<std::string> args = {"--header", "top.h"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--prefix", "", "-o", "-", "Typed.dll"});
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << Joined(args) << "\n" << run.err;
    EXPECT_NE(run.out.find("\r\nNames%(fromPart%):\"Names\"\r\n"), std::string::npos) << Joined(args);
    EXPECT_NE(run.out.find("\r\nNoPrototype%(wanted$):\"NoPrototype\"\r\n"), std::string::npos) << Joined(args);
  }
  const CliRun without = RunCli({"--header", "top.h", "-o", "-", "Typed.dll"});
  EXPECT_EQ(without.exitCode, ExitFailure) << "without -I, part.h is not found";
}

TEST(CliHeader, ACplusplusHeaderGivesItsFunctionsOfCLinkage) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  WriteFileBytes("typed.hpp", std::string("struct Point { int x, y; };\n"
                                          "extern \"C\" {\n"
                                          "int __stdcall Strings(char* text, const Point& point, bool flag, "
                                          "wchar_t* wide);\n"
                                          "}\n"
                                          "extern \"C\" int Names(char16_t* a, char32_t* b);\n"
                                          "int Floats(float mangled);\n"));
  const CliRun run = RunCli({"--header", "typed.hpp", "--prefix", "", "-o", "-", "Typed.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  EXPECT_NE(run.out.find("\r\nStrings@16%(text%,point%,flag%,wide%):\"Strings@16\"\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\nNames%(a%,b%):\"Names\"\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\nFloats@4%(Int1%,Int2%):\"Floats@4\"\r\n"), std::string::npos)
      << "a function of C++ linkage is not the export's: " << run.out;
}

// A pointer to char is a string only where the char is const, as the
// canonical type says; otherwise it is a buffer the function may write into,
// passed as an address and told.
TEST(CliHeader, OnlyAPointerToConstCharIsAString) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  const struct Case {
    const char* type;
    const char* suffix;
    bool told;  // as a buffer
  } cases[] = {
      {"const char *", "$", false},    {"char const *", "$", false},   {"const signed char *", "$", false},
      {"LPCSTR_LIKE", "$", false},     {"const char p[]", "$", false}, {"const char *const", "$", false},
      {"char *", "%", true},           {"signed char *", "%", true},   {"LPSTR_LIKE", "%", true},
      {"char p[]", "%", true},         {"char *const", "%", true},     {"const char **", "%", false},
      {"unsigned char *", "%", false},
  };
  WriteFileBytes("only.txt", std::string("Variadic\n"));
  for (const Case& c : cases) {
    const std::string type = c.type;
    const bool named = type.find(" p[]") != std::string::npos;
    WriteFileBytes("rule.h", "typedef char *LPSTR_LIKE;\ntypedef const char *LPCSTR_LIKE;\nint Variadic(" + type +
                                 (named ? "" : " p") + ");\n");
    const CliRun chosen = RunCli({"--header", "rule.h", "--only", "only.txt", "--prefix", "", "-o", "-", "Typed.dll"});
    ASSERT_EQ(chosen.exitCode, ExitSuccess) << c.type << ": " << chosen.err;
    EXPECT_EQ(chosen.out, ".lib \"Typed.dll\"\r\nVariadic%(p" + std::string(c.suffix) + "):\"Variadic\"\r\n") << c.type;
    EXPECT_EQ(chosen.err.find("is a buffer the function may write into, declared as p%") != std::string::npos, c.told)
        << c.type << ": " << chosen.err;
  }
}

// An export the header declares as a variable is data: it gets no line, with
// or without a choice, and each one left out is named.
TEST(CliHeader, AnExportTheHeaderDeclaresAsAVariableGetsNoLine) {
  const fs::path msvcrt = "/usr/lib/i386-linux-gnu/wine/i386-windows/msvcrt.dll";
  ASSERT_TRUE(fs::exists(msvcrt));
  CurrentScratchDirectory scratch;
  WriteFileBytes("crt.h", std::string("#include <stdio.h>\n#include <stdlib.h>\n"));
  const CliRun run = RunCli({"--header", "crt.h", "--prefix", "", "-o", "-", msvcrt.string()});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  // As mingw-w64 declares them: _iob through the address it is imported by.
  for (const char* variable : {"_iob", "__argc", "_environ", "_sys_nerr"}) {
    EXPECT_EQ(run.out.find(":\"" + std::string(variable) + "\"\r\n"), std::string::npos) << variable;
    EXPECT_NE(run.err.find(msvcrt.string() + ": \"" + variable + "\" is left out: it is declared as a variable ("),
              std::string::npos)
        << variable << ":\n"
        << run.err;
  }
  EXPECT_NE(run.out.find("\r\nprintf%(format$):\"printf\"\r\n"), std::string::npos) << "functions keep their lines";
  EXPECT_NE(run.err.find(" declared in crt.h as variables\n"), std::string::npos) << run.err;

  // A line of the user's for it stays, as every line of an export that is
  // there does; the update says what it is, and --add-new adds none.
  fs::copy_file(Fixtures / "typed.h", "typed.h");
  fs::copy_file(QUARV_TYPED_LIBRARY, "Typed.dll");
  const std::string line = "TypedNotAFunction%(Int1%,Int2%):\"NotAFunction\"\r\n";
  WriteFileBytes("Typed.decls", ReadFileBytes(Fixtures / "Typed.decls") + line);
  const CliRun update = RunCli({"--update", "Typed.decls", "--add-new", "--header", "typed.h", "Typed.dll"});
  ASSERT_EQ(update.exitCode, ExitSuccess) << update.err;
  EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / "Typed.decls") + line);
  EXPECT_NE(update.err.find("quarv-decls: Typed.dll: \"NotAFunction\" keeps its line, though it is declared as a "
                            "variable (int NotAFunction), not a function: a call would jump into its data\n"),
            std::string::npos)
      << update.err;
}

// One line of a declarations file that --check --header reads, and what it
// must say of it: the reason the line fails, or nothing.
struct CheckedLine {
  const char* what;
  const char* signature;   // from the return suffix to the closing parenthesis
  const char* exportName;  // of the library the file declares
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
    if (lines[i].reason.empty()) continue;
    anyFails = true;
    expected.push_back("quarv-decls: Checked.decls:" + std::to_string(i + 2) + ": Case" + std::to_string(i + 1) +
                       lines[i].signature + ":\"" + lines[i].exportName + "\": " + lines[i].reason);
  }
  expected.push_back("quarv-decls: " + summary);
  const std::vector<std::string> said = Lines(run.err);
  for (const std::string& line : expected)
    EXPECT_EQ(std::count(said.begin(), said.end(), line), 1) << "expected once: " << line << "\nsaid:\n" << run.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].reason.empty()) continue;
    const std::string named = "Checked.decls:" + std::to_string(i + 2) + ":";
    EXPECT_EQ(run.err.find(named), std::string::npos) << lines[i].what << ": said of a line that passes:\n" << run.err;
  }
  EXPECT_EQ(said.size(), expected.size()) << run.err;
  EXPECT_EQ(run.exitCode, anyFails ? ExitFailure : ExitSuccess) << run.err;
  EXPECT_EQ(ReadFileBytes("Checked.decls"), file) << "the check changes nothing";
}

TEST(CliHeader, CheckNamesEachLineThatCannotCallItsFunction) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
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
  ExpectCheckSays("typed.h", "Typed.dll", lines,
                  "typed.h: 24 of 27 declarations compared with their prototypes, 17 differ; 1 not declared there, 2 "
                  "declared there but not typed");
}

TEST(CliHeader, CheckQuotesALongLineAndItsParameterCut) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  const std::string parameter = std::string(300, 'p') + "$";
  const std::string line = "Long%(" + parameter + ",b%):\"Matched\"";
  WriteFileBytes("Long.decls", ".lib \"Typed.dll\"\r\n" + line + "\r\n");
  const CliRun run = RunCli({"--check", "Long.decls", "--header", "typed.h", "Typed.dll"});
  EXPECT_EQ(run.exitCode, ExitFailure);
  EXPECT_NE(run.err.find("quarv-decls: Long.decls:2: " + Excerpt(line) + ": " + Excerpt(parameter) +
                         ": the header's int a is not a string\n"),
            std::string::npos)
      << run.err;
}

TEST(CliHeader, CheckFindsWhatAHandTypedLineGetsWrongInWindowsHeaders) {
  CurrentScratchDirectory scratch;
  WriteFileBytes("W.h", std::string("#include <windows.h>\n"));
  const std::string user32 = "/usr/lib/i386-linux-gnu/wine/i386-windows/user32.dll";
  ASSERT_TRUE(fs::exists(user32));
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
  ExpectCheckSays("W.h", user32, lines,
                  "W.h: 9 of 9 declarations compared with their prototypes, 5 differ; 0 not declared there");
}

TEST(CliHeader, EveryFileHeaderWritesPassesTheCheckAgainstTheSameHeader) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--undecorate"}}) {
    std::vector<std::string> args = {"--header", "typed.h", "-o", "Typed.decls"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("Typed.dll");
    fs::remove("Typed.decls");
    ASSERT_EQ(RunCli(args).exitCode, ExitSuccess) << Joined(args);
    const CliRun check = RunCli({"--check", "Typed.decls", "--header", "typed.h", "Typed.dll"});
    EXPECT_EQ(check.exitCode, ExitSuccess) << Joined(args) << "\n" << check.err;
    EXPECT_EQ(Lines(check.err).size(), 1u) << Joined(args) << ": only the summary\n" << check.err;
    EXPECT_NE(check.err.find(" declarations compared with their prototypes, 0 differ;"), std::string::npos)
        << check.err;
  }
  // The check takes what the header takes, and refuses what it refuses.
  WriteFileBytes("bad.h", std::string("Names(const char *a, b);\n"));
  const CliRun refused = RunCli({"--check", "Typed.decls", "--header", "bad.h", "Typed.dll"});
  EXPECT_EQ(refused.exitCode, ExitFailure) << refused.err;
  EXPECT_NE(refused.err.find("the header bad.h is refused"), std::string::npos) << refused.err;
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
  const std::regex declaration(R"re(^(.*)([%$#])\((.*)\):"(.*)"\r$)re");
  const std::regex decorated(R"(^[0-9a-f]* *[TI] _([A-Za-z0-9_]+)@([0-9]+)$)");
  for (const char* library : {"user32", "kernel32", "gdi32", "advapi32", "comdlg32", "shell32", "winmm", "version",
                              "ole32", "oleaut32", "comctl32", "ws2_32"}) {
    const fs::path dll = wine / (std::string(library) + ".dll");
    const fs::path importLibrary = mingw / ("lib" + std::string(library) + ".a");
    ASSERT_TRUE(fs::exists(dll) && fs::exists(importLibrary)) << library;
    std::map<std::string, unsigned long> stackBytes;
    std::FILE* nm = popen(("i686-w64-mingw32-nm " + importLibrary.string() + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(nm, nullptr) << library;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, nm) != nullptr) {
      std::string line = buffer;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      std::smatch match;
      if (std::regex_match(line, match, decorated)) stackBytes[match[1]] = std::stoul(match[2]);
    }
    pclose(nm);
    ASSERT_FALSE(stackBytes.empty()) << library << ": nothing read from " << importLibrary;

    const CliRun run = RunCli({"--header", "windows-api.h", "--prefix", "", "-o", "-", dll.string()});
    ASSERT_EQ(run.exitCode, ExitSuccess) << library << ": " << run.err;
    std::size_t checked = 0, typed = 0;
    for (const std::string& line : Lines(run.out)) {
      std::smatch match;
      if (!std::regex_match(line, match, declaration)) continue;
      const std::string parameters = match[3];
      if (parameters == "Int1%,Int2%") continue;
      ++typed;
      const auto bytes = stackBytes.find(match[4]);
      if (bytes == stackBytes.end()) continue;
      ++checked;
      const unsigned long slots = parameters.empty() ? 0 : std::count(parameters.begin(), parameters.end(), ',') + 1;
      EXPECT_EQ(slots * 4, bytes->second) << library << ": " << line;
    }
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
    WriteFileBytes(written, run.out);
    const CliRun check = RunCli({"--check", written, "--header", "windows-api.h", dll.string()});
    EXPECT_EQ(check.exitCode, ExitSuccess) << library << ": " << check.err;
    EXPECT_NE(check.err.find(" declarations compared with their prototypes, 0 differ;"), std::string::npos)
        << library << ": " << check.err;
    std::printf("%s: %zu typed, %zu of them checked against %s\n", library, typed, checked,
                importLibrary.filename().string().c_str());
    EXPECT_GT(checked, typed / 2) << library << ": most typed functions are stdcall ones the import library names";
  }
}

TEST(CliHeader, ZlibIsTypedFromItsOwnHeader) {
  const fs::path zlib = "/usr/i686-w64-mingw32/lib/zlib1.dll";
  const fs::path header = "/usr/i686-w64-mingw32/include/zlib.h";
  ASSERT_TRUE(fs::exists(zlib) && fs::exists(header));
  CurrentScratchDirectory scratch;
  const CliRun run = RunCli({"--header", header.string(), "-o", "-", zlib.string()});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  for (const char* line : {
           "Zlib1compress%(dest%,destLen%,source%,sourceLen%):\"compress\"",
           "Zlib1deflateInit_%(strm%,level%,version$,stream_size%):\"deflateInit_\"",
           "Zlib1zlibVersion$():\"zlibVersion\"",
           "Zlib1gzprintf%(file%,format$):\"gzprintf\"",
           "Zlib1gzseek%(Arg1%,Arg2%,Arg3%):\"gzseek\"",
       })
    EXPECT_NE(run.out.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
  EXPECT_NE(run.err.find("gave the parameters of "), std::string::npos) << run.err;
}

// An export the header declares only as a macro over a function takes that
// function's parameters, as a C program calling it by the macro would pass
// them; every other macro leaves the default line.
TEST(CliHeader, AnExportTheHeaderDefinesAsAMacroOverAFunctionTakesItsParameters) {
  CurrentScratchDirectory scratch;
  fs::copy_file(Fixtures / "macros.h", "macros.h");
  fs::copy_file(QUARV_MACROS_LIBRARY, "Macros.dll");
  const std::string said = "quarv-decls: Macros.dll: ";
  const std::string noNote =
      said + "no line for the macro Note, which names \"NoteA\": MacrosNote is declared by the export NOTE";
  const std::string noShowNote = said +
                                 "no line for the macro ShowNote, which names \"ShowNoteA\": MacrosShowNote is "
                                 "declared by the export ShowNote";
  const struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* expected;  // the fixture file
    std::string showNote;  // what ShowNote is typed as
    std::vector<std::string> noMacroLines;
  } cases[] = {
      {"as the header stands", {}, "Macros.decls", "ShowNoteA", {}},
      {"with UNICODE defined", {"-D", "UNICODE"}, "Macros-unicode.decls", "ShowNoteW", {}},
      // Tell and Count follow their functions; Note would repeat the export
      // NOTE, ShowNote the export ShowNote; Notify names no export here.
      {"with --c-names", {"--c-names"}, "Macros-c-names.decls", "ShowNoteA", {noNote, noShowNote}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--header", "macros.h"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", c.expected, "Macros.dll"});
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    EXPECT_EQ(ReadFileBytes(c.expected), ReadFileBytes(Fixtures / c.expected)) << c.what;
    std::vector<std::string> expectedSaid = {
        said + "\"Bump\": typed as _Bump, through the macro Bump",
        said + "\"CopyBytes\": typed as CopyBytesImpl, through the macro CopyBytes(Destination,Source,Length)",
    };
    if (!c.noMacroLines.empty()) expectedSaid.push_back(c.noMacroLines[0]);
    expectedSaid.push_back(said + "\"ShowNote\": typed as " + c.showNote + ", through the macro ShowNote");
    if (c.noMacroLines.size() > 1) expectedSaid.push_back(c.noMacroLines[1]);
    expectedSaid.push_back(
        "quarv-decls: macros.h gave the parameters of 8 of the 14 functions declared for Macros.dll");
    EXPECT_EQ(Lines(run.err), expectedSaid) << c.what;
  }
}

// --update --add-new --c-names adds each added function's macro lines after
// it, never a name the file or an export holds; the check passes the file.
TEST(CliHeader, AnUpdateAddsTheMacroLinesOfWhatItAdds) {
  CurrentScratchDirectory scratch;
  fs::copy_file(Fixtures / "macros.h", "macros.h");
  fs::copy_file(QUARV_MACROS_LIBRARY, "Macros.dll");
  // TellA is declared already: neither it nor its macro's line is added.
  WriteFileBytes("M.decls", std::string(".lib \"Macros.dll\"\r\nMyTELL%(x%):\"TellA\"\r\n"));
  const CliRun run = RunCli({"--update", "M.decls", "--add-new", "--prefix", "My", "--header", "macros.h", "--c-names",
                             "Macros.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  const std::string file = ReadFileBytes("M.decls");
  EXPECT_NE(file.find("MyCount%(value%):\"__Count\"\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("MyTell%("), std::string::npos) << file;
  EXPECT_NE(file.find("My__Count%(value%):\"__Count\"\r\nMyCount%(value%):\"__Count\"\r\n"), std::string::npos) << file;
  const std::vector<std::string> said = Lines(run.err);
  EXPECT_NE(std::find(said.begin(), said.end(), "quarv-decls: M.decls: added MyCount%(value%):\"__Count\""), said.end())
      << run.err;
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "quarv-decls: M.decls: not added: the line of the macro Note, which names \"NoteA\", as MyNote "
                      "is declared by the export NOTE"),
            said.end())
      << run.err;
  const CliRun check = RunCli({"--check", "M.decls", "--header", "macros.h", "Macros.dll"});
  EXPECT_EQ(check.exitCode, ExitSuccess) << check.err;
}

TEST(CliHeader, CNamesGoWithAHeaderWhenWritingOrAddingNewLines) {
  CurrentScratchDirectory scratch;
  fs::copy_file(Fixtures / "macros.h", "macros.h");
  fs::copy_file(QUARV_MACROS_LIBRARY, "Macros.dll");
  WriteFileBytes("M.decls", std::string(".lib \"Macros.dll\"\r\n"));
  const struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--c-names", "-o", "out.decls", "Macros.dll"}, "--c-names goes with --header"},
      {{"--check", "M.decls", "--header", "macros.h", "--c-names", "Macros.dll"},
       "--c-names goes with writing declarations or with --update --add-new"},
      {{"--update", "M.decls", "--header", "macros.h", "--c-names", "Macros.dll"},
       "--c-names goes with writing declarations or with --update --add-new"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, ExitUsage) << Joined(c.args);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << Joined(c.args) << ": " << run.err;
  }
  EXPECT_FALSE(fs::exists("out.decls"));
}

// On Wine's kernel32 with <windows.h>: the exports that the Windows headers
// declare only as macros are typed as the functions a C program calls.
TEST(CliHeader, KernelExportsTheWindowsHeadersDefineAsMacrosAreTyped) {
  CurrentScratchDirectory scratch;
  WriteFileBytes("W.h", std::string("#include <windows.h>\n"));
  const std::string kernel32 = "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll";
  ASSERT_TRUE(fs::exists(kernel32));
  const CliRun run = RunCli({"--header", "W.h", "--prefix", "", "-o", "-", kernel32});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  for (const char* expected :
       {"RtlMoveMemory%(Destination%,Source%,Length%):\"RtlMoveMemory\"\r",
        "lstrcat$(lpString1%,lpString2$):\"lstrcat\"\r", "lstrcpy$(lpString1%,lpString2$):\"lstrcpy\"\r",
        "lstrcmp%(lpString1$,lpString2$):\"lstrcmp\"\r", "lstrlen%(lpString$):\"lstrlen\"\r"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << run.out;
  // A macro that adds an argument is no call of the export's own.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "RtlZeroMemory%(Int1%,Int2%):\"RtlZeroMemory\"\r"), lines.end());
}

#endif
