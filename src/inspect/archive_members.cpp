// The import library reader's walk from member to member: each member's
// header, the archive's own tables, and which reader a member's data goes
// to.
//
// Decisions about damaged input:
// - The archive's own tables ("/", "//", "/<ECSYMBOLS>/", "/<HYBRIDMAP>/",
//   "/SYM64/") are skipped, but for the place and size of the long names
//   table. Member names serve only for messages, so a "/N" name is only
//   checked against the table's size, and read from it to name a member in
//   a problem.
// - A member's size must lie inside the file, and every offset its data
//   gives is relative to that data and must lie inside the member. The one
//   padding byte after an odd size is skipped, and so is one stray byte at
//   the file's end; any other bytes there too few for a header are a header
//   cut short.
// - A member that is neither a short import (version 0) nor a COFF object
//   (a known IMAGE_FILE_MACHINE_* value, its optional header inside it) is
//   damage: text, a bigobj, LLVM bitcode.
//
// Cost: the archive's symbol tables are never read.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive_walk.h"

namespace {

// An archive member's header: ASCII fields, the name and size of which are read.
constexpr std::uint64_t kSizeOfMemberHeader = 60;
constexpr std::uint64_t kSizeOfMemberName = 16;
constexpr std::uint64_t kMemberHeaderOffsetOf_Size = 48;
constexpr std::uint64_t kSizeOfMemberSize = 10;
constexpr std::uint64_t kMemberHeaderOffsetOf_End = 58;
constexpr std::string_view kMemberHeaderEnd = "`\n";
// The archive's own tables, by member name.
constexpr std::string_view kLongNamesTableName = "//";
constexpr std::string_view kArchiveTableNames[] = {"/", "//", "/<ECSYMBOLS>/", "/<HYBRIDMAP>/", "/SYM64/"};

std::string HeaderAt(std::uint64_t at) { return "member header at offset " + HexLower(at); }

// Reads the 60 bytes of the header at `at` into `text` and checks its end.
bool ReadHeaderText(ArchiveWalk& walk, std::uint64_t at, char (&text)[kSizeOfMemberHeader]) {
  const std::uint64_t fileSize = walk.reader.source->size;
  if (fileSize - at < kSizeOfMemberHeader)
    return Refuse(walk, ImportLibraryStatus::Damaged,
                  HeaderAt(at) + ": only " + ByteCount(fileSize - at) + " of its 60 are in the file");
  walk.reader.anchor = at;
  const std::uint8_t* bytes = BytesAt(walk.reader, at, kSizeOfMemberHeader);
  if (bytes == nullptr)
    return Refuse(walk, ImportLibraryStatus::Damaged, HeaderAt(at) + ": the file cannot be read there");
  // A copy: naming the member in a message may move the block.
  std::memcpy(text, bytes, sizeof text);
  const std::string_view end(text + kMemberHeaderOffsetOf_End, kMemberHeaderEnd.size());
  if (end != kMemberHeaderEnd)
    return Refuse(walk, ImportLibraryStatus::Damaged,
                  HeaderAt(at) + ": it ends in " + QuotedBytes(end) + ", not " + QuotedBytes(kMemberHeaderEnd));
  return true;
}

// The header's name; a "/N" name must point into a long names table that a
// member before it holds.
bool ReadNameField(ArchiveWalk& walk, const char* text, MemberHeader& member) {
  const std::string_view nameField(text, kSizeOfMemberName);
  member.nameField = nameField.substr(0, nameField.find_last_not_of(' ') + 1);
  if (!IsLongNameReference(member.nameField)) return true;
  // At most 15 digits: the offset always fits.
  const std::uint64_t offset = std::strtoull(member.nameField.c_str() + 1, nullptr, 10);
  if (!walk.hasLongNames)
    return Refuse(walk, ImportLibraryStatus::Damaged,
                  HeaderAt(member.header) + ": its name " + QuotedBytes(member.nameField) +
                      " points into a long names table (\"//\")" + " that no member before it holds");
  if (offset >= walk.longNamesSize)
    return Refuse(walk, ImportLibraryStatus::Damaged,
                  HeaderAt(member.header) + ": its name " + QuotedBytes(member.nameField) +
                      " points past the end of the long names " + "table (" + ByteCount(walk.longNamesSize) + ")");
  return true;
}

// The header's size: a decimal number, of bytes that are in the file.
bool ReadSizeField(ArchiveWalk& walk, const char* text, MemberHeader& member) {
  const std::uint64_t fileSize = walk.reader.source->size;
  const std::string_view sizeField(text + kMemberHeaderOffsetOf_Size, kSizeOfMemberSize);
  const std::size_t digits = std::min(sizeField.find_first_not_of("0123456789"), sizeField.size());
  if (digits == 0 || sizeField.find_first_not_of(' ', digits) != std::string_view::npos)
    return RefuseMember(walk, member,
                        "its size " + QuotedBytes(sizeField.substr(0, sizeField.find_last_not_of(' ') + 1)) +
                            " is not a decimal number");
  member.size = std::strtoull(std::string(sizeField.substr(0, digits)).c_str(), nullptr, 10);
  if (member.size > fileSize - member.data)
    return RefuseMember(walk, member,
                        "its " + ByteCount(member.size) + " run past the end of the file, " +
                            ByteCount(fileSize - member.data) + " after its header");
  return true;
}

// Whether the member is one of the archive's own tables; notes where the
// long names table lies.
bool IsArchiveTable(ArchiveWalk& walk, const MemberHeader& member) {
  const auto* table = std::find(std::begin(kArchiveTableNames), std::end(kArchiveTableNames), member.nameField);
  if (table == std::end(kArchiveTableNames)) return false;
  if (member.nameField == kLongNamesTableName) {
    walk.hasLongNames = true;
    walk.longNamesData = member.data;
    walk.longNamesSize = member.size;
  }
  return true;
}

// Hands the member's data to the reader of its kind.
bool ReadMemberData(ArchiveWalk& walk, const MemberHeader& member) {
  // A copy: the block moves with the reads that follow.
  std::uint8_t head[kSizeOfShortImportHeader] = {};
  const std::uint64_t headSize = std::min(member.size, kSizeOfShortImportHeader);
  const std::uint8_t* bytes = BytesAt(walk.reader, member.data, headSize);
  if (bytes == nullptr) return Unreadable(walk, member, member.data);
  std::memcpy(head, bytes, static_cast<std::size_t>(headSize));
  const ByteSpan span{head, headSize};
  if (StartsAsShortImport(span)) {
    if (member.size < kSizeOfShortImportHeader)
      return RefuseMember(walk, member, "its short import header of 20 bytes" + RunsPast(member));
    return ReadShortImport(walk, member, head);
  }
  if (!StartsAsCoffObject(span, member.size))
    return RefuseMember(walk, member, "neither a COFF i386 object nor a short import");
  return ReadCoffObject(walk, member, head);
}

}  // namespace

bool IsLongNameReference(std::string_view name) {
  return name.size() > 1 && name[0] == '/' &&
         std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AddDllName(ArchiveWalk& walk, const std::string& name) {
  if (!name.empty() && walk.dllNamesSeen.insert(name).second) walk.read->dllNames.push_back(name);
}

bool ReadMember(ArchiveWalk& walk, std::uint64_t& at) {
  char text[kSizeOfMemberHeader];
  if (!ReadHeaderText(walk, at, text)) return false;
  MemberHeader member;
  member.header = at;
  member.data = at + kSizeOfMemberHeader;
  if (!ReadNameField(walk, text, member) || !ReadSizeField(walk, text, member)) return false;
  // The padding byte after an odd size may be missing at the file's end.
  at = std::min(walk.reader.source->size, member.data + member.size + (member.size & 1));
  if (IsArchiveTable(walk, member)) return true;
  ++walk.read->memberCount;
  return ReadMemberData(walk, member);
}
