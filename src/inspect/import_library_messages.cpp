// The import library reader's texts: how a member that refuses the archive
// is named in the problem (its name, read back from the long names table,
// and the file offset of its header), the pieces of the problems, and the
// sentence on why a read gives no names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "archive_walk.h"

namespace {

// The most bytes of a long member name a message shows.
constexpr std::uint64_t kMostNameBytesShown = 256;

// The member's name as its tools give it: a "/N" name read from the long
// names table (GNU ends it with "/\n", Microsoft with a NUL), a GNU name
// without its closing '/'.
std::string MemberName(ArchiveWalk& walk, const MemberHeader& member) {
  std::string name = member.nameField;
  if (IsLongNameReference(name)) {
    const std::uint64_t offset = std::strtoull(name.c_str() + 1, nullptr, 10);
    if (offset >= walk.longNamesSize) return name;
    const std::uint64_t count = std::min(kMostNameBytesShown, walk.longNamesSize - offset);
    const std::uint8_t* bytes = BytesAt(walk.reader, walk.longNamesData + offset, count);
    if (bytes == nullptr) return name;
    name.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    const std::size_t end = name.find_first_of(std::string_view("\n\0", 2));
    if (end != std::string::npos) name.resize(end);
  }
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

std::string MemberAt(ArchiveWalk& walk, const MemberHeader& member) {
  return "member " + QuotedBytes(MemberName(walk, member)) + " at offset " + HexLower(member.header);
}

}  // namespace

// Printable ASCII as it stands, every other byte (and the quote and
// backslash) as \xNN, so that no name from the file can play tricks on a
// terminal.
std::string QuotedBytes(std::string_view bytes) {
  std::string text = "\"";
  for (const char byte : bytes) {
    const unsigned char value = static_cast<unsigned char>(byte);
    if (value >= 0x20 && value < 0x7F && byte != '"' && byte != '\\') {
      text += byte;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", value);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string ByteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string RunsPast(const MemberHeader& member) { return " runs past the member's " + ByteCount(member.size); }

bool Refuse(ArchiveWalk& walk, ImportLibraryStatus status, std::string problem) {
  walk.read->status = status;
  walk.read->problem = std::move(problem);
  return false;
}

bool RefuseMember(ArchiveWalk& walk, const MemberHeader& member, std::string why) {
  return Refuse(walk, ImportLibraryStatus::Damaged, MemberAt(walk, member) + ": " + why);
}

bool Unreadable(ArchiveWalk& walk, const MemberHeader& member, std::uint64_t offset) {
  return RefuseMember(walk, member, "the file cannot be read at offset " + HexLower(offset));
}

bool RefuseMachine(ArchiveWalk& walk, const MemberHeader& member, const char* what, std::uint16_t machine) {
  walk.read->machine = machine;
  return Refuse(walk, ImportLibraryStatus::NotI386,
                MemberAt(walk, member) + ": " + what + " for machine " + HexLower(machine) + ", not i386");
}

std::string ImportLibraryReason(const ImportLibraryRead& read) {
  switch (read.status) {
    case ImportLibraryStatus::Ok:
      return "";
    case ImportLibraryStatus::NoImports:
      return "an archive with no import member: not an import library";
    case ImportLibraryStatus::OrdinalsOnly:
      return "imports " + std::to_string(read.ordinalOnlyCount) +
             (read.ordinalOnlyCount == 1 ? " function" : " functions") + " by ordinal only; none has a name";
    case ImportLibraryStatus::NotI386:
      if (Is64BitMachine(read.machine))
        return "a 64-bit import library (machine " + HexLower(read.machine) +
               "): Quarv programs are 32-bit and can call only 32-bit libraries";
      return "an import library for machine " + HexLower(read.machine) +
             ", not i386: Quarv programs are 32-bit x86 and can call only x86 libraries";
    case ImportLibraryStatus::Damaged:
      return "damaged import library: " + read.problem;
  }
  return "";
}
