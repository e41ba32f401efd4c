// The export reader's addresses of the names: the export address table entry
// that each name's ordinal picks.
//
// Decisions about damaged images:
// - A name's address, read only when asked for, is the export address table
//   entry (NumberOfFunctions of 4 bytes at AddressOfFunctions) that the
//   name's entry of the ordinal table (NumberOfNames of 2 bytes at
//   AddressOfNameOrdinals) picks. Both tables end where their sections'
//   extents end, as the name pointer table does. The names are what matters:
//   an ordinal or an address that cannot be read (a table in no section or
//   cut short, an ordinal not below NumberOfFunctions) gives address 0,
//   unknown, and changes neither the names nor the status; addressProblem
//   says why the first unknown one is unknown. A forwarded export's RVA, in
//   the export directory, is an address like any other.
//
// Cost: addresses cost nothing unless asked for; then the ordinal table is
// read in pieces of fixed size and the address table once, at most the
// 65,536 entries a 16-bit ordinal can pick.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "byte_reader.h"
#include "export_walk.h"

namespace {

// The most export address table entries an ordinal can pick.
constexpr std::uint64_t kMostOrdinalTargets = 65536;

// The entries of the export address table that an ordinal can pick and its
// section holds.
struct AddressTable {
  std::vector<std::uint8_t> bytes;
  std::uint64_t inSection = 0;  // entries
};

// Keeps the first reason an address is unknown; false, for a step to return.
bool NoteAddressProblem(ExportReadResult& result, std::string problem) {
  if (result.addressProblem.empty()) result.addressProblem = std::move(problem);
  return false;
}

bool ReadAddressTable(const ImageSource& source, const SectionMap& map, const ExportDirectory& directory,
                      AddressTable& table, ExportReadResult& result) {
  // Only the entries an ordinal can pick, and only those in the section.
  const std::uint64_t pickable = std::min<std::uint64_t>(directory.NumberOfFunctions, kMostOrdinalTargets);
  if (pickable == 0) return true;
  MappedRange at;
  if (!MapRva(map, directory.AddressOfFunctions, 4, at))
    return NoteAddressProblem(result, "export address table " + WhyUnmapped(map, directory.AddressOfFunctions, 4));
  table.inSection = std::min(pickable, at.bytesToSectionEnd / 4);
  table.bytes.resize(static_cast<std::size_t>(table.inSection * 4));
  if (!ReadImageAt(source, at.fileOffset, table.bytes.data(), table.bytes.size()))
    return NoteAddressProblem(result,
                              "export address table at file offset " + HexUpper(at.fileOffset) + " cannot be read");
  return true;
}

// The address that `ordinal`, of name `entry`, picks.
void PickAddress(const ExportDirectory& directory, const AddressTable& table, std::uint64_t entry,
                 std::uint16_t ordinal, ExportReadResult& result) {
  const ByteSpan functions{table.bytes.data(), table.bytes.size()};
  if (ordinal >= directory.NumberOfFunctions) {
    NoteAddressProblem(result, "ordinal " + std::to_string(ordinal) + " of export name " + std::to_string(entry) +
                                   " is not below NumberOfFunctions (" + std::to_string(directory.NumberOfFunctions) +
                                   ")");
  } else if (!ReadU32(functions, std::uint64_t{ordinal} * 4, result.addresses[static_cast<std::size_t>(entry)])) {
    NoteAddressProblem(result, "the export address table at RVA " + HexUpper(directory.AddressOfFunctions) +
                                   " ends at the end of its section after " + Entries(table.inSection) +
                                   ", before ordinal " + std::to_string(ordinal) + " of export name " +
                                   std::to_string(entry));
  }
}

// Reads the first `count` entries of the ordinal table at `ordinals`, piece
// by piece, and picks each one's address; false when a piece cannot be read.
bool PickAddressesByOrdinal(const ImageSource& source, const ExportDirectory& directory, const MappedRange& ordinals,
                            std::uint64_t count, const AddressTable& table, ExportReadResult& result) {
  std::uint8_t entries[kTableEntriesPerRead * 2];
  for (std::uint64_t first = 0; first < count; first += kTableEntriesPerRead) {
    const std::uint64_t inPiece = std::min(kTableEntriesPerRead, count - first);
    const std::uint64_t pieceAt = ordinals.fileOffset + first * 2;
    if (!ReadImageAt(source, pieceAt, entries, static_cast<std::size_t>(inPiece * 2)))
      return NoteAddressProblem(result, "export ordinal table at RVA " + HexUpper(directory.AddressOfNameOrdinals) +
                                            " cannot be read at file offset " + HexUpper(pieceAt));
    const ByteSpan span{entries, inPiece * 2};
    for (std::uint64_t k = 0; k < inPiece; ++k) {
      std::uint16_t ordinal = 0;
      ReadU16(span, k * 2, ordinal);
      PickAddress(directory, table, first + k, ordinal, result);
    }
  }
  return true;
}

}  // namespace

void ReadNameAddresses(const ImageSource& source, const SectionMap& map, const ExportDirectory& directory,
                       std::uint64_t nameCount, ExportReadResult& result) {
  result.addresses.assign(static_cast<std::size_t>(nameCount), 0);
  MappedRange ordinals;
  if (!MapRva(map, directory.AddressOfNameOrdinals, 2, ordinals)) {
    NoteAddressProblem(result, "export ordinal table " + WhyUnmapped(map, directory.AddressOfNameOrdinals, 2));
    return;
  }
  const std::uint64_t ordinalsInSection = std::min(nameCount, ordinals.bytesToSectionEnd / 2);
  AddressTable table;
  if (!ReadAddressTable(source, map, directory, table, result) ||
      !PickAddressesByOrdinal(source, directory, ordinals, ordinalsInSection, table, result))
    return;
  if (ordinalsInSection < nameCount)
    NoteAddressProblem(result, "the export ordinal table at RVA " + HexUpper(directory.AddressOfNameOrdinals) +
                                   " ends at the end of its section after " + Entries(ordinalsInSection));
}
