// quarv-decls --header: declarations typed from a C header, in-process,
// written and updated. What --check --header says, and the header's macros,
// have files of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "messages.h"
#include "pe_image_builder.h"
#include "text_lines.h"

namespace fs = std::filesystem;

#ifdef _WIN32

// Covers the branch built on Windows, once for writing and once for checking. The scratch folder
// is given none of the named files, and the whole of standard error must be the one message, so
// the refusal has to come before the tool complains of a missing header or library.
TEST(CliHeader, TheWindowsBuildSaysItNeedsTheLinuxOneAndExits2) {
  CurrentScratchDirectory scratch;
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--header", "mylib.h", "-o", "out.decls", "MyLib.dll"},
           std::vector<std::string>{"--check", "out.decls", "--header", "mylib.h", "MyLib.dll"},
       }) {
    const CliRun run = RunCli(args);
    // A usage status, not the failure status that a header refused by the Linux build gives.
    EXPECT_EQ(run.exitCode, ExitUsage) << Joined(args);
    EXPECT_EQ(run.err,
              "quarv-decls: --header needs the Linux build of quarv-decls: this one has no libclang to read headers "
              "with\n")
        << Joined(args);
    // In the first round out.decls is the output, in the second the file to check; neither may
    // leave one behind.
    EXPECT_FALSE(fs::exists("out.decls")) << Joined(args);
  }
}

#else

// Runs the typed sample library through --header in four ways: to a file, to standard output,
// undecorated, and together with a second library. The results are compared byte for byte with
// files kept in the fixtures, so a change to typed.h, to the library or to the wording of a note
// has to be matched here or in those files.
TEST(CliHeader, TypesEveryExportTheFixtureHeaderDeclares) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  const CliRun run = RunCli({"--header", "typed.h", "-o", "Typed.decls", "Typed.dll"});
  // Stops here on failure, since the comparisons below need the file this run writes, and shows
  // what the tool said.
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / "Typed.decls"));
  const std::string said = "quarv-decls: Typed.dll: ";
  // Everything standard error holds, in order: notes by export name in byte order, then the two
  // totals. The sizes of "Large@56" add up to its decoration once each parameter is rounded up to
  // whole 4-byte slots: 8 + 12 + 8 + 8 (Six, 6 bytes) + 12 + 8 = 56. The totals follow too: 33
  // exports less the variable NotAFunction leave 32 functions; six notes say "keeps the default
  // declaration", and Undeclared, which typed.h does not declare, gets no note, so 32 - 7 = 25 are
  // typed.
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
  // Comparing the whole list also catches an extra note or one out of order, which a search for
  // single lines would miss.
  EXPECT_EQ(Lines(run.err), expected);

  // Standard output gets the same bytes; undecorated names keep what the
  // header gives them, and the decorated twin of Matched is left out.
  struct Case {
    std::vector<std::string> options;
    // Name of the file in the fixtures that holds the expected bytes.
    const char* expected;
  } cases[] = {
      {{"-o", "-"}, "Typed.decls"},
      {{"--undecorate", "-o", "-"}, "Typed-undecorated.decls"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--header", "typed.h"};
    // The options go between the header and the library, so that the library stays the last
    // argument.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("Typed.dll");
    const CliRun toOutput = RunCli(args);
    EXPECT_EQ(toOutput.exitCode, ExitSuccess) << Joined(args);
    EXPECT_EQ(toOutput.out, ReadFileBytes(Fixtures / c.expected)) << Joined(args);
  }

  // One header for several libraries, each file as a run for it alone
  // writes it.
  fs::copy_file(QUARV_SAMPLE_LIBRARY, "MyLib.dll");
  // The folder given to -d is made beforehand; this test does not rely on the tool to create it.
  fs::create_directory("out");
  // The header declares nothing that MyLib.dll exports, so MyLib.decls must equal the fixture of
  // that library with its default declarations, and its total is 0 of 3. A parameter list carried
  // over from Typed.dll would show in either.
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
  // The exports --typed-only drops, in the three groups its total counts: Undeclared is not
  // declared, NotAFunction is a variable, and the other six are declared but cannot be typed. That
  // makes 1 + 6 + 1 = 8 of 33.
  const std::vector<std::string> untyped = {"@Fast@4",        "Misdecorated@8", "NoPrototype",  "NotAFunction",
                                            "ReturnsComplex", "ReturnsStruct",  "ReturnsUnion", "Undeclared"};
  // The names of names.txt that the library does export. NotExported is missing here on purpose:
  // it selects no line and does not change the count, 33 - 4 = 29.
  const std::vector<std::string> listed = {"Matched", "Strings@16", "Undeclared", "_Matched@8"};
  // Used below to see whether an export that --only has already dropped is also reported for its
  // missing prototype.
  const std::string leftOutUntyped =
      "quarv-decls: Typed.dll: \"NoPrototype\" is left out: it is declared without a prototype\n";
  const struct Case {
    const char* what;
    bool byList, typedOnly;
    // The total expected with both options counts each export under one reason: 29 are not in the
    // list, and of the four that are, just Undeclared is untyped, which gives 29 + 1 = 30. The
    // untyped exports outside the list are not counted a second time.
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
  // Lines splits at LF and leaves the CR on each line, so adding "\n" below restores the original
  // bytes.
  const std::vector<std::string> everyLine = Lines(ReadFileBytes(Fixtures / "Typed.decls"));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--header", "typed.h"};
    if (c.byList) args.insert(args.end(), {"--only", "names.txt"});
    if (c.typedOnly) args.push_back("--typed-only");
    args.insert(args.end(), {"-o", "Typed.decls", "Typed.dll"});
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    // The first line names the library and is no declaration, so it is kept whatever is chosen;
    // the loop therefore starts at 1.
    std::string expected = everyLine[0] + "\n";
    for (std::size_t i = 1; i < everyLine.size(); ++i) {
      const std::string& line = everyLine[i];  // ...:"NAME"\r
      const std::size_t quote = line.find(":\"");
      // Two characters before the name, the colon and the opening quote, and two after it, the
      // closing quote and the CR, are cut off. For :"Sum"\r the quote index is 0 and the size 7,
      // so the name has 7 - 0 - 4 = 3 characters.
      const std::string exportName = line.substr(quote + 2, line.size() - quote - 4);
      // Each option restricts the lines by itself; with both, a line has to pass both tests.
      // Walking the full file in its order makes the expected text check the order as well.
      if ((!c.byList || among(listed, exportName)) && (!c.typedOnly || !among(untyped, exportName)))
        expected += line + "\n";
    }
    EXPECT_EQ(ReadFileBytes("Typed.decls"), expected) << c.what;
    // The leading program name and the final line end are part of the search, so a total with
    // further reasons after these does not match.
    EXPECT_NE(run.err.find("quarv-decls: " + std::string(c.summary) + "\n"), std::string::npos)
        << c.what << ": expected the line \"" << c.summary << "\", got:\n"
        << run.err;
    // NoPrototype, which the list does not name, is told as left out only
    // where the header alone leaves it out.
    EXPECT_EQ(run.err.find(leftOutUntyped) != std::string::npos, c.typedOnly && !c.byList) << c.what << ":\n"
                                                                                           << run.err;
  }
}

// Guards the totals against being taken from what is still waiting to be written: both lines have
// left by the time the total is printed, yet it must still say 2 functions.
TEST(CliHeader, CountsEveryLineAlsoWhenStandardOutputTakesTheLinesInBlocks) {
  CurrentScratchDirectory scratch;
  // Lines longer than a block of output: each goes out as soon as it is made.
  const std::vector<std::string> names = {std::string(70000, 'A'), std::string(70000, 'B')};
  // The image is built in memory with these two exports and written out, since no fixture has
  // names this long.
  WriteFileBytes("Long.dll", BuildPeImageWithNames(names).bytes);
  WriteFileBytes("none.h", std::string("int Unrelated(void);\n"));
  const CliRun run = RunCli({"--header", "none.h", "-o", "-", "Long.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  // The same library without a header gives the reference, so the test does not spell out two
  // lines of more than 70000 characters.
  EXPECT_EQ(run.out, RunCli({"-o", "-", "Long.dll"}).out) << "the header types neither";
  EXPECT_EQ(run.err, "quarv-decls: none.h gave the parameters of 0 of the 2 functions declared for Long.dll\n");
}

// Starts from a file in which some lines were edited by hand and compares the whole result, so an
// edited line that the header wrongly replaced would show as well as an untyped one it missed.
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
    // Each case needs the edited file afresh, because the one before it has rewritten Typed.decls;
    // without overwrite_existing, copy_file would throw on the second round.
    fs::copy_file(Fixtures / "Typed-edited.decls", "Typed.decls", fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {"--update", "Typed.decls", "--header", "typed.h"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("Typed.dll");
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / c.expected)) << c.what;
    // A second run finds nothing left to type.
    const CliRun again = RunCli(args);
    // The same arguments again, with --add-new where the case has it: lines already typed must not
    // change and exports already added must not be added twice.
    EXPECT_EQ(again.exitCode, ExitSuccess) << c.what;
    EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / c.expected)) << c.what << ", run again";
  }
}

TEST(CliHeader, UpdateSaysWhatItTypedAndWhy) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  // With no option copy_file throws if the target exists, so this also relies on CopyTypedFixtures
  // not putting a Typed.decls into the folder.
  fs::copy_file(Fixtures / "Typed-edited.decls", "Typed.decls");
  const CliRun run = RunCli({"--update", "Typed.decls", "--header", "typed.h", "Typed.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  const std::vector<std::string> said = Lines(run.err);
  // Only these lines are looked for, in no fixed order; other notes may stand between them. Each
  // must match as a whole, including the extra blanks around the TypedStrings line and the name
  // MyFloats#, which the update keeps while it types the parameters.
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

// Seven kinds of bad header, each tried in three modes: written to a file, written to standard
// output and used for an update. The first line of standard error must announce the refusal and
// the second give the reason, with the position in the user's header.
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
  // Content the tool would not write itself, so any write to Typed.decls is noticed.
  const std::string before = "an earlier file\r\n";
  for (const Case& c : cases) {
    // Clears what the previous case left; remove also deletes an empty folder and does not fail
    // where nothing is there, which the case without a file needs.
    fs::remove("bad.h");
    // The null test has to come first, as the text is read through the pointer. The case with null
    // creates nothing at all.
    if (c.header != nullptr && *c.header == '\0') {
      fs::create_directory("bad.h");
    } else if (c.header != nullptr) {
      WriteFileBytes("bad.h", std::string(c.header));
    }
    // Both files are set anew for each case, so a file damaged by one case does not make the
    // following ones fail too.
    WriteFileBytes("Typed.decls", before);
    WriteFileBytes("Kept.decls", ReadFileBytes(Fixtures / "Typed-edited.decls"));
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--header", "bad.h", "-o", "Typed.decls", "Typed.dll"},
             std::vector<std::string>{"--header", "bad.h", "-o", "-", "Typed.dll"},
             std::vector<std::string>{"--update", "Kept.decls", "--header", "bad.h", "Typed.dll"},
         }) {
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, ExitFailure) << c.what << ": " << Joined(args);
      // Holds for "-o -" as well: not even the line naming the library may go out before the
      // header has been accepted.
      EXPECT_EQ(run.out, "") << c.what << ": " << Joined(args);
      const std::vector<std::string> said = Lines(run.err);
      // Stops the test before said[1] is read, which would be out of range if only one line had
      // been printed.
      ASSERT_GE(said.size(), 2u) << c.what << ": " << run.err;
      EXPECT_EQ(said[0], "quarv-decls: the header bad.h is refused, nothing written:") << c.what;
      // Compares just the start of the second line, so that what a libclang adds after these words
      // does not matter.
      EXPECT_TRUE(std::any_of(c.said.begin(), c.said.end(),
                              [&](const std::string& start) { return said[1].starts_with(start); }))
          << c.what << ": " << said[1];
    }
    // Checked after all three runs: neither the output file nor the file to update may have been
    // touched by a refused header.
    EXPECT_EQ(ReadFileBytes("Typed.decls"), before) << c.what;
    EXPECT_EQ(ReadFileBytes("Kept.decls"), ReadFileBytes(Fixtures / "Typed-edited.decls")) << c.what;
  }
}

// Shows that both kinds of option take effect by declarations that depend on them: Names is found
// through the include folder, NoPrototype through the definitions.
TEST(CliHeader, IncludeFoldersAndDefinitionsReachTheHeader) {
  CurrentScratchDirectory scratch;
  CopyTypedFixtures();
  fs::create_directory("inc");
  WriteFileBytes("inc/part.h", std::string("int Names(int fromPart);\n"));
  // The condition needs a definition with a value and one without, so losing either form, or the
  // value 2, drops the declaration of NoPrototype and its line falls back to the default.
  WriteFileBytes("top.h", std::string("#include <part.h>\n"
                                      "#if WANTED == 2 && defined(ALSO)\n"
                                      "int NoPrototype(const char* wanted);\n"
                                      "#endif\n"));
  // The same settings twice, with the value as a separate argument and joined to the option.
  for (const std::vector<std::string>& options : {
           std::vector<std::string>{"-I", "inc", "-D", "WANTED=2", "-D", "ALSO"},
           std::vector<std::string>{"-Iinc", "-DWANTED=2", "-DALSO"},
       }) {
    std::vector<std::string> args = {"--header", "top.h"};
    args.insert(args.end(), options.begin(), options.end());
    // An empty prefix leaves the bare names, so the expected lines start with the export's own
    // name instead of "Typed" before it.
    args.insert(args.end(), {"--prefix", "", "-o", "-", "Typed.dll"});
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << Joined(args) << "\n" << run.err;
    // The line ends on both sides make this match a complete line, not the tail of a longer name.
    EXPECT_NE(run.out.find("\r\nNames%(fromPart%):\"Names\"\r\n"), std::string::npos) << Joined(args);
    EXPECT_NE(run.out.find("\r\nNoPrototype%(wanted$):\"NoPrototype\"\r\n"), std::string::npos) << Joined(args);
  }
  // The counterpart: it shows that the runs above found part.h through -I and not in some default
  // place.
  const CliRun without = RunCli({"--header", "top.h", "-o", "-", "Typed.dll"});
  EXPECT_EQ(without.exitCode, ExitFailure) << "without -I, part.h is not found";
}

// Covers both ways of writing C linkage, the block and the single declaration, and one function
// without it. The parameter types are ones a C header cannot have: a reference, and bool and the
// character types as built-in types.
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
  // Strings is stdcall with four parameters of one 4-byte slot each, so it fits the export
  // decorated @16. Floats has a C++ name, so the export Floats@4 is not matched and keeps its
  // default Int1% and Int2%.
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
    // True where the tool must also print the note about a buffer. "const char **" and "unsigned
    // char *" are passed as addresses too, but without that note.
    bool told;  // as a buffer
  } cases[] = {
      {"const char *", "$", false},    {"char const *", "$", false},   {"const signed char *", "$", false},
      {"LPCSTR_LIKE", "$", false},     {"const char p[]", "$", false}, {"const char *const", "$", false},
      {"char *", "%", true},           {"signed char *", "%", true},   {"LPSTR_LIKE", "%", true},
      {"char p[]", "%", true},         {"char *const", "%", true},     {"const char **", "%", false},
      {"unsigned char *", "%", false},
  };
  // Restricts each run to one export, so the complete output is two lines and can be compared
  // exactly.
  WriteFileBytes("only.txt", std::string("Variadic\n"));
  for (const Case& c : cases) {
    const std::string type = c.type;
    // An array type already carries the parameter name, since C writes the brackets after it; for
    // the others " p" is appended. "char p[]" thus gives int Variadic(char p[]) and "char *" gives
    // int Variadic(char * p).
    const bool named = type.find(" p[]") != std::string::npos;
    WriteFileBytes("rule.h", "typedef char *LPSTR_LIKE;\ntypedef const char *LPCSTR_LIKE;\nint Variadic(" + type +
                                 (named ? "" : " p") + ");\n");
    const CliRun chosen = RunCli({"--header", "rule.h", "--only", "only.txt", "--prefix", "", "-o", "-", "Typed.dll"});
    ASSERT_EQ(chosen.exitCode, ExitSuccess) << c.type << ": " << chosen.err;
    EXPECT_EQ(chosen.out, ".lib \"Typed.dll\"\r\nVariadic%(p" + std::string(c.suffix) + "):\"Variadic\"\r\n") << c.type;
    // Compared with the flag instead of just expected, so a note that should not be there fails as
    // well as one that is missing.
    EXPECT_EQ(chosen.err.find("is a buffer the function may write into, declared as p%") != std::string::npos, c.told)
        << c.type << ": " << chosen.err;
  }
}

// An export the header declares as a variable is data: it gets no line, with
// or without a choice, and each one left out is named.
TEST(CliHeader, AnExportTheHeaderDeclaresAsAVariableGetsNoLine) {
  // A library with well-known variables among its exports. It has to be installed: the test fails
  // without it and is not skipped.
  const fs::path msvcrt = "/usr/lib/i386-linux-gnu/wine/i386-windows/msvcrt.dll";
  ASSERT_TRUE(fs::exists(msvcrt));
  CurrentScratchDirectory scratch;
  // No include folder is passed, so the tool has to find the system headers by itself.
  WriteFileBytes("crt.h", std::string("#include <stdio.h>\n#include <stdlib.h>\n"));
  const CliRun run = RunCli({"--header", "crt.h", "--prefix", "", "-o", "-", msvcrt.string()});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  // As mingw-w64 declares them: _iob through the address it is imported by.
  for (const char* variable : {"_iob", "__argc", "_environ", "_sys_nerr"}) {
    // Both halves are needed: no line for the variable in the output, and a note that names it.
    // The note's opening bracket is matched but not the type after it, which depends on the
    // installed headers.
    EXPECT_EQ(run.out.find(":\"" + std::string(variable) + "\"\r\n"), std::string::npos) << variable;
    EXPECT_NE(run.err.find(msvcrt.string() + ": \"" + variable + "\" is left out: it is declared as a variable ("),
              std::string::npos)
        << variable << ":\n"
        << run.err;
  }
  EXPECT_NE(run.out.find("\r\nprintf%(format$):\"printf\"\r\n"), std::string::npos) << "functions keep their lines";
  // Looks for the plural and leaves out the number, which depends on the installed headers; a
  // single variable is worded "as a variable", as with Typed.dll.
  EXPECT_NE(run.err.find(" declared in crt.h as variables\n"), std::string::npos) << run.err;

  // A line of the user's for it stays, as every line of an export that is
  // there does; the update says what it is, and --add-new adds none.
  fs::copy_file(Fixtures / "typed.h", "typed.h");
  fs::copy_file(QUARV_TYPED_LIBRARY, "Typed.dll");
  const std::string line = "TypedNotAFunction%(Int1%,Int2%):\"NotAFunction\"\r\n";
  // The fixture already declares the other 32 exports, so --add-new has nothing left to add and
  // the file must come back unchanged, with the line for the variable still at its end.
  WriteFileBytes("Typed.decls", ReadFileBytes(Fixtures / "Typed.decls") + line);
  const CliRun update = RunCli({"--update", "Typed.decls", "--add-new", "--header", "typed.h", "Typed.dll"});
  ASSERT_EQ(update.exitCode, ExitSuccess) << update.err;
  EXPECT_EQ(ReadFileBytes("Typed.decls"), ReadFileBytes(Fixtures / "Typed.decls") + line);
  EXPECT_NE(update.err.find("quarv-decls: Typed.dll: \"NotAFunction\" keeps its line, though it is declared as a "
                            "variable (int NotAFunction), not a function: a call would jump into its data\n"),
            std::string::npos)
      << update.err;
}

// Tries a real library with its own header. The chosen lines show a plain list of pointers and
// numbers, a const char * among them, a function that returns a string and so gets $ on its name,
// a variadic function with its fixed parameters, and one whose parameters have no names in the
// header and are called Arg1 to Arg3.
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
  // The counts are left out because they depend on the installed zlib.
  EXPECT_NE(run.err.find("gave the parameters of "), std::string::npos) << run.err;
}

#endif
