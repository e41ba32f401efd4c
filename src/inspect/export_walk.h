// What the files of the export reader share: the export directory's fields,
// where the names go, and the steps of the walk that each file takes
// (export_headers.cpp, export_name_table.cpp, export_addresses.cpp), with the
// pieces their problem texts are made of (export_messages.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export_reader.h"
#include "hex_text.h"
#include "image_file.h"
#include "section_map.h"

// The tables are read in pieces of this many entries, into a buffer of fixed
// size whatever their counts say.
inline constexpr std::uint64_t kTableEntriesPerRead = 8192;

// The fields of the export directory that the walk takes.
struct ExportDirectory {
  std::uint32_t NumberOfFunctions = 0;
  std::uint32_t NumberOfNames = 0;
  std::uint32_t AddressOfFunctions = 0;
  std::uint32_t AddressOfNames = 0;
  std::uint32_t AddressOfNameOrdinals = 0;
};

// Where the walk puts each name: into a list, or to a caller's function;
// and, for a list, whether the names' addresses go with it.
struct NameTarget {
  std::vector<std::string>* list = nullptr;
  ExportNameSink sink = nullptr;
  void* context = nullptr;
  bool withAddresses = false;
};

// Walks the image's headers down to its export directory, then its names
// (and addresses); fills `result`, and hands the names to `target`, which
// may put them into `result.names`.
void ReadExportsFromSource(const ImageSource& source, const NameTarget& target, CutTable cut, ExportReadResult& result);

// Gives `result` the status and problem of an image that yields no names;
// false, for a step to return.
bool Refuse(ExportReadResult& result, ExportReadStatus status, std::string problem);

// Reads the names the export directory lists through its name pointer
// table, their addresses when `target` asks for them, and the status.
void ReadNamesOfDirectory(const ImageSource& source, const SectionMap& map, const ExportDirectory& directory,
                          const NameTarget& target, CutTable cut, ExportReadResult& result);

// Gives each of the first `nameCount` names its address in
// `result.addresses`, 0 where it cannot be read, and the first reason in
// `result.addressProblem`.
void ReadNameAddresses(const ImageSource& source, const SectionMap& map, const ExportDirectory& directory,
                       std::uint64_t nameCount, ExportReadResult& result);

// "1 entry", "3 entries".
std::string Entries(std::uint64_t count);
