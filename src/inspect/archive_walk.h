// What the files of the import library reader share: the walk through the
// archive, the member being read, how a member refuses the archive, and
// the readers of each kind of member (archive_members.cpp,
// short_import_member.cpp, coff_import_member.cpp).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive_block_reader.h"
#include "byte_reader.h"
#include "hex_text.h"
#include "import_library.h"

// One member, as its header gives it.
struct MemberHeader {
  std::uint64_t header = 0;  // file offset of its header
  std::uint64_t data = 0;    // file offset of its data
  std::uint64_t size = 0;
  std::string nameField;  // the header's name, its padding spaces cut
};

struct ArchiveWalk {
  BlockReader reader;
  ImportLibraryRead* read = nullptr;
  bool hasLongNames = false;
  std::uint64_t longNamesData = 0;  // file offset of the long names table's data
  std::uint64_t longNamesSize = 0;
  std::vector<LibraryImport> imports;  // in archive order, repeats and all
  std::set<std::string> dllNamesSeen;
};

// Reads the member whose header is at `at` and moves `at` past it; false
// when it refuses the archive.
bool ReadMember(ArchiveWalk& walk, std::uint64_t& at);

// A short import member: IMPORT_OBJECT_HEADER, then SizeOfData bytes of
// strings. Its header is as long as a COFF file header.
inline constexpr std::uint64_t kSizeOfShortImportHeader = 20;

// Whether a member's first bytes (up to 20) are a short import's
// signature; the member must then hold all of its header.
bool StartsAsShortImport(ByteSpan head);
bool ReadShortImport(ArchiveWalk& walk, const MemberHeader& member, const std::uint8_t* header);

// Whether a member's first bytes are a COFF file header: a known machine,
// and an optional header inside the member.
bool StartsAsCoffObject(ByteSpan head, std::uint64_t memberSize);
bool ReadCoffObject(ArchiveWalk& walk, const MemberHeader& member, const std::uint8_t* fileHeader);

// Whether an IMAGE_FILE_MACHINE_* value is one of a 64-bit machine.
bool Is64BitMachine(std::uint16_t machine);

// A "/N" member name, which points into the long names table.
bool IsLongNameReference(std::string_view name);

// Notes a DLL the imports come from, once.
void AddDllName(ArchiveWalk& walk, const std::string& name);

// Refuses the archive with `problem`; false, for a check to return.
bool Refuse(ArchiveWalk& walk, ImportLibraryStatus status, std::string problem);
// The same, as damage to `member`: its name and offset, then `why`.
bool RefuseMember(ArchiveWalk& walk, const MemberHeader& member, std::string why);
bool Unreadable(ArchiveWalk& walk, const MemberHeader& member, std::uint64_t offset);
// A member for another machine than i386.
bool RefuseMachine(ArchiveWalk& walk, const MemberHeader& member, const char* what, std::uint16_t machine);

// The pieces of the problems: "\"bad\\x0a.o\"", "1 byte", " runs past the
// member's 12 bytes" (and HexLower's "0x1a2c").
std::string QuotedBytes(std::string_view bytes);
std::string ByteCount(std::uint64_t count);
std::string RunsPast(const MemberHeader& member);
