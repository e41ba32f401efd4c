// How one fuzz input is split into a run: what the run chooses, the
// library's export names and the declarations file's bytes.
//
//   byte 0       the choices, one bit each (DeclsFuzzChoice);
//   bytes 1, 2   N, the length of the names, little-endian;
//   N bytes      the export names, each ended by a NUL (a last one may lack
//                it); an empty one stands for an entry the reader could not
//                read, as the reader gives it;
//   the rest     the declarations file.
//
// Every input is a run: what is missing is empty, and N is cut to what there
// is. Export names never hold a NUL, so any byte but NUL can be in one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum DeclsFuzzChoice : std::uint8_t {
  LibraryChoiceBits = 0x03,  // which of the DeclsFuzzLibraries
  Retarget = 0x04,           // a header naming another library is moved to this one
  Undecorate = 0x08,         // the update that adds new exports undecorates them
  Typed = 0x10,              // a header types some exports (DeclsFuzzSignatures)
  // Added declarations get the prefix quarv-decls gives them without
  // --prefix (the one the file's lines share, or the default); otherwise none.
  WithPrefix = 0x20,
  AddressesKnown = 0x40,  // the exports' addresses are known, so twins can be told
  // The library exports, after the names, every export the file declares,
  // in the file's order: a library the file is up to date with.
  ExportsWhatIsDeclared = 0x80,
};

// The library paths a run may update against, LibraryChoiceBits picking.
inline const char* const DeclsFuzzLibraries[] = {"MyLib.dll", "C:\\Libs\\MYLIB.DLL", "user32.dll",
                                                 "D:\\Program Files\\Other\\other.dll"};

struct DeclsFuzzInput {
  std::uint8_t choices = 0;
  std::vector<std::string> exportNames;
  std::string_view declarationsFile;  // into the input's bytes
};

DeclsFuzzInput SplitDeclsFuzzInput(const std::uint8_t* data, std::uint64_t size);

// The input that SplitDeclsFuzzInput splits into these: for writing seeds.
std::string JoinDeclsFuzzInput(std::uint8_t choices, const std::vector<std::string>& exportNames,
                               std::string_view declarationsFile);
