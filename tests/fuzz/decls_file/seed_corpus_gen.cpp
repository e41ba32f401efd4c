// Writes the fuzzer's starting inputs into a folder: the declarations files
// the tests compare with, against their libraries' names; files as the
// writer makes them; and small files, each showing the fuzzer one form a
// file can take. Run it again only to remake them: they are kept with the
// sources.
//
//   decls_file_seed_gen FIXTURES_FOLDER OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "decls_fuzz_input.h"
#include "decls_writer.h"
#include "undecorate.h"

namespace {

// One seed before it is packed: the file name to write it under, the choice bits, the export names
// and the raw declarations file. The main function gathers all of them in one list, and only its
// last loop packs and writes them, so a fixture that cannot be read stops the run before any
// output exists.
struct Seed {
  std::string fileName;
  std::uint8_t choices;
  std::vector<std::string> names;
  std::string file;
};

// The iterators read the stream's buffer directly and leave its state as opening set it, so a file
// that cannot be opened gives false, while an empty one gives true and empty text. Binary mode
// keeps line ends and NULs as they are on disk.
bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

// The names a module definition file exports by name: the first word of
// each line after EXPORTS, but for the NONAME ones.
std::vector<std::string> DefinitionNames(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  bool exports = false;
  for (std::string line; std::getline(lines, line);) {
    // Splitting on white space also drops the indentation and a CR left before the line feed, so "
    // Open @1\r" gives "Open". A blank line has no first word and is skipped.
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "EXPORTS") {
      exports = true;
      continue;
    }
    // Nothing counts before the EXPORTS line, so a LIBRARY line above it adds no name. NONAME is
    // looked for anywhere in the line, as it comes after the name and ordinal.
    if (exports && line.find("NONAME") == std::string::npos) names.push_back(first);
  }
  return names;
}

// The file the writer makes of `names`, every export at its default line.
std::string WrittenFile(const std::string& libraryPath, const std::vector<std::string>& names) {
  std::string text;
  AppendHeaderLine(text, libraryPath);
  // The row passed on is the name's index, counted from 0. The empty UndecoratedDeclaration gives
  // the writer nothing taken from a decorated name.
  for (std::size_t row = 0; row < names.size(); ++row)
    AppendDefaultDeclarationLine(text, "Mylib", row, names[row], UndecoratedDeclaration{});
  return text;
}

// `text` as UTF-16, little-endian, as an editor may save it.
std::string AsUtf16(const std::string& text) {
  std::string wide;
  // The braces append exactly two bytes, NUL included, which a C string would lose: "A" becomes 41
  // 00. This is right for ASCII only, and no byte order mark is added; a caller that wants one
  // puts FF FE in front.
  for (const char byte : text) wide += {byte, '\0'};
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2, a file that cannot be read or written with 1. The output folder has
  // to exist already, since opening a file for writing creates no folders.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIXTURES_FOLDER OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string fixtures = argv[1];
  std::string myLibDef, typedDef;
  if (!ReadText(fixtures + "/mylib.def", myLibDef) || !ReadText(fixtures + "/typed.def", typedDef)) {
    std::fprintf(stderr, "%s: cannot read the module definition files\n", fixtures.c_str());
    return 1;
  }
  const std::vector<std::string> myLib = DefinitionNames(myLibDef);
  const std::vector<std::string> typed = DefinitionNames(typedDef);
  // These four bits make 0x78. The library bits, Retarget and ExportsWhatIsDeclared are left out,
  // so each seed adds those it wants.
  const std::uint8_t everything = Undecorate | Typed | WithPrefix | AddressesKnown;

  std::vector<Seed> seeds;
  // The compared files, against their own names, and against names that
  // moved on: one gone, one new.
  const struct {
    const char* file;
    // A reference, so the entries share the two lists above, which must outlive this table.
    const std::vector<std::string>& names;
  } compared[] = {{"MyLib.decls", myLib},
                  {"MyLib-edited.decls", myLib},
                  {"MyLib-updated.decls", myLib},
                  {"Typed.decls", typed},
                  {"Typed-edited.decls", typed},
                  {"Typed-updated.decls", typed},
                  {"Typed-updated-added.decls", typed},
                  {"Typed-undecorated.decls", typed}};
  for (const auto& entry : compared) {
    std::string text;
    if (!ReadText(fixtures + "/" + entry.file, text)) {
      std::fprintf(stderr, "%s/%s: cannot read\n", fixtures.c_str(), entry.file);
      return 1;
    }
    // Leaves out the first name, so a declaration of it has lost its export; this relies on the
    // list holding at least one name. The name pushed next is the new export.
    std::vector<std::string> movedOn(entry.names.begin() + 1, entry.names.end());
    movedOn.push_back("AddedLater");
    // An index into DeclsFuzzLibraries: 0 is MyLib.dll, 3 the other.dll path.
    const std::uint8_t library = std::string(entry.file).starts_with("MyLib") ? 0 : 3;
    seeds.push_back({std::string("seed-fixture-") + entry.file, library, entry.names, text});
    // With library 3 the choices come to 0x7F, with library 0 to 0x7C. The cast is needed because
    // library is not a compile-time constant, and braces refuse to narrow the int that the |
    // gives.
    seeds.push_back({std::string("seed-fixture-moved-on-") + entry.file,
                     static_cast<std::uint8_t>(library | everything | Retarget), movedOn, text});
  }

  // As the writer makes them: then updated against fewer, more or other names.
  const std::vector<std::string> written = {"Open", "Close", "_Read@12", "Read", "Write@8", "Seek", "tell", "TELL"};
  // Five of the eight written declarations lose their export here.
  const std::vector<std::string> fewer = {"Open", "Read", "Seek"};
  // All eight written names and five more, among them a decorated and a plain Lock, and an empty
  // name for an entry the reader could not read.
  const std::vector<std::string> more = {"Open", "Close", "_Read@12", "Read", "Write@8", "Seek",    "tell",
                                         "TELL", "Flush", "_Lock@4",  "Lock", "",        "Unlock@4"};
  seeds.push_back({"seed-written", 0, written, WrittenFile("MyLib.dll", written)});
  seeds.push_back({"seed-written-fewer", WithPrefix, fewer, WrittenFile("MyLib.dll", written)});
  seeds.push_back({"seed-written-more", everything, more, WrittenFile("MyLib.dll", written)});
  // Choice 2 picks user32.dll while the header names other.dll, and without Retarget the header is
  // not moved. The next seed has the same mismatch with Retarget set.
  seeds.push_back({"seed-written-other-library", 2, more, WrittenFile("other.dll", written)});
  seeds.push_back({"seed-written-retargeted", 2 | Retarget | everything, more, WrittenFile("other.dll", written)});
  // Another library of the file's name, which exports none of its exports.
  seeds.push_back({"seed-written-none-exported", everything, {"Else", "Other"}, WrittenFile("MyLib.dll", written)});

  // One form each.
  const std::vector<std::string> three = {"AddNumbers", "GetVersion", "Scale"};
  // Two declarations without a header, so that each form can place its own before, after or around
  // them. The second has spaces before it and a tab after it.
  const std::string lines = "MylibAdd%(A%,B%):\"AddNumbers\"\r\n  MylibVersion$():\"GetVersion\"\t\r\n";
  const struct {
    const char* name;
    // A std::string rather than a C string, because some forms hold NUL bytes that would otherwise
    // end the text early.
    std::string file;
  } forms[] = {
      {"empty", ""},
      {"blank-lines", "\r\n  \r\n\t\r\n"},
      {"byte-order-mark", "\xEF\xBB\xBF.lib \"MyLib.dll\"\r\n" + lines},
      {"byte-order-mark-only", "\xEF\xBB\xBF"},
      {"lone-cr", ".lib \"MyLib.dll\"\rMylibAdd%(A%,B%):\"AddNumbers\"\r\rMylibScale#(V#):\"Scale\"\r"},
      {"lf", ".lib \"MyLib.dll\"\nMylibAdd%(A%,B%):\"AddNumbers\"\n; a note\n"},
      {"no-last-line-end", ".lib \"MyLib.dll\"\r\nMylibScale#(V#):\"Scale\""},
      {"no-header", lines},
      {"two-headers", ".lib \"MyLib.dll\"\r\n" + lines + ".lib \"MyLib.dll\"\r\n"},
      {"header-after-declaration", lines + ".lib \"MyLib.dll\"\r\n"},
      {"nul-byte", ".lib \"MyLib.dll\"\r\n" + lines + std::string("Mylib\0X%():\"Scale\"\r\n", 21)},
      {"starts-with-mz", "MZ.lib \"MyLib.dll\"\r\n" + lines},
      {"unreadable-only", "; nothing here\r\nnot a line\r\n"},
      {"other-library", ".lib \"other.dll\"\r\n" + lines},
      {"gone-exports", ".lib \"MyLib.dll\"\r\n" + lines + "MylibGone%(Int1%,Int2%):\"Gone\"\r\nX%():\"\"\r\n"},
      {"untyped-lines",
       ".lib \"MYLIB.dll\"\r\nA%(Int1%,Int2%):\"AddNumbers\"\r\nB%(Int1%):\"GetVersion\"\r\n"
       "C%(Int1%,Int2%,Int3%):\"Scale\"\r\n"},
      {"name-twice", ".lib \"MyLib.dll\"\r\nScale%(Int1%,Int2%):\"AddNumbers\"\r\nSCALE#(V#):\"Scale\"\r\n"},
      {"quotes-and-parentheses", ".lib \"MyLib.dll\"\r\nOdd%(a$=\"(x)\":y):\"Scale\"\r\nX%():\"):\"\"\r\n"},
      {"utf-16", "\xFF\xFE" + AsUtf16(".lib \"MyLib.dll\"\r\n" + lines)},
      {"utf-16-without-mark", AsUtf16(".lib \"MyLib.dll\"\r\n" + lines)},
      {"shared-prefix", ".lib \"MyLib.dll\"\r\nZAddNumbers%(A%,B%):\"AddNumbers\"\r\nMyVersion$():\"GetVersion\"\r\n"},
      {"no-prefix", ".lib \"MyLib.dll\"\r\nAddNumbers%(A%,B%):\"AddNumbers\"\r\n"},
      {"mixed-prefixes",
       ".lib \"MyLib.dll\"\r\nZAddNumbers%(A%,B%):\"AddNumbers\"\r\nGetVersion$():\"GetVersion\"\r\n"},
  };
  for (const auto& form : forms) {
    // Each form gives three seeds that differ in names and choices. This one sets no choice bit,
    // so it runs against MyLib.dll.
    seeds.push_back({std::string("seed-") + form.name, 0, three, form.file});
    // The name list is empty, so the library's exports come only from what the file declares.
    seeds.push_back({std::string("seed-") + form.name + "-up-to-date", ExportsWhatIsDeclared, {}, form.file});
    // The choices come to 0x79, where the 1 picks the upper-case MYLIB.DLL path. The names bring a
    // decorated and a plain Scale, two that differ only in case, and an unreadable entry.
    seeds.push_back({std::string("seed-") + form.name + "-all-choices",
                     static_cast<std::uint8_t>(1 | everything),
                     {"AddNumbers", "_Scale@8", "Scale", "Resize", "resize", ""},
                     form.file});
  }

  for (const Seed& seed : seeds) {
    const std::string path = std::string(argv[2]) + "/" + seed.fileName;
    const std::string input = JoinDeclsFuzzInput(seed.choices, seed.names, seed.file);
    // Binary mode keeps Windows from turning each LF into CR LF, which would change the packed
    // bytes. A file of the same name is replaced.
    std::ofstream out(path, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    // Catches a failed open too, since writing to a stream that did not open leaves it failed.
    // Seeds written before the failure stay in the folder.
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
