// Writes the code reader fuzzer's starting inputs into a folder: small PE32
// libraries whose exports start at code of the shapes the reader follows
// (returns that pop or not, arguments read through esp and ebp, branches, a
// jump table, a stack probe, a realigned frame, loops, jumps between
// exports, an argument's address taken, prefixed returns) and a forwarder.
// Run it again only to remake them: they are kept with the sources. The
// corpus also keeps one real linker's output, seed-linked-codecases, the
// code reader's fixture codecases.dll of tests/code (imports, relocations
// and gcc's own code).
//
//   code_reader_seed_gen OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pe_image_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kImageBase = 0x10000000;  // the builder's

struct Function {
  std::string name;
  Bytes code;
};

// An image whose exports start at their code, laid one after the other
// from the start of .text (0x200 bytes, the rest ret); `forwarders` are
// exported after them.
PeImage Build(const std::vector<Function>& functions, const std::vector<PeExport>& forwarders = {}) {
  PeImageDescription description;
  for (const Function& function : functions) description.exports.push_back({function.name, ""});
  for (const PeExport& forwarder : forwarders) description.exports.push_back(forwarder);
  PeImage image = BuildPeImage(description);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    Put32(image.bytes, image.at.functions[i], image.rva.codeSection + offset);
    for (std::uint8_t byte : functions[i].code) image.bytes[image.at.codeSection.rawData + offset++] = byte;
  }
  return image;
}

void Append32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// mov eax,[esp+4]; cmp eax,2; ja default; jmp [table+eax*4]; two cases
// and the default, each ret 8; then the table of three entries.
Bytes JumpTable() {
  const std::uint32_t text = kImageBase + 0x1000;
  Bytes code = {0x8B, 0x44, 0x24, 0x04, 0x83, 0xF8, 0x02, 0x77, 0x14, 0xFF, 0x24, 0x85};
  Append32(code, text + 0x24);
  code.insert(code.end(), {0x31, 0xC0, 0xC2, 0x08, 0x00});                    // 0x10
  code.insert(code.end(), {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x08, 0x00});  // 0x15
  code.insert(code.end(), {0x83, 0xC8, 0xFF, 0xC2, 0x08, 0x00});              // 0x1D: default
  code.push_back(0xCC);                                                       // 0x23
  Append32(code, text + 0x10);
  Append32(code, text + 0x15);
  Append32(code, text + 0x10);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  struct Seed {
    const char* fileName;
    PeImage image;
  };
  const std::vector<Seed> seeds = {
      {"seed-returns",
       Build({{"Pops8", {0xC2, 0x08, 0x00}},
              {"ReadsOne", {0x8B, 0x44, 0x24, 0x04, 0xC3}},
              {"Nothing", {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}},
              {"TwoReturns", {0x83, 0x7C, 0x24, 0x04, 0x00, 0x74, 0x03, 0xC2, 0x04, 0x00, 0xC2, 0x08, 0x00}}})},
      {"seed-frames",
       Build({// push ebp; mov ebp,esp; and esp,-16; sub esp,32; mov eax,[ebp+8]; add eax,[ebp+12]; leave; ret 8
              {"Realigned",
               {0x55, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20, 0x8B, 0x45, 0x08, 0x03, 0x45, 0x0C, 0xC9, 0xC2,
                0x08, 0x00}},
              // push ebx; push esi; mov eax,[esp+16]; pop esi; pop ebx; ret
              {"Pushed", {0x53, 0x56, 0x8B, 0x44, 0x24, 0x10, 0x5E, 0x5B, 0xC3}},
              // lea eax,[esp+8]; push eax; call +0; pop ecx; ret
              {"AddressTaken", {0x8D, 0x44, 0x24, 0x08, 0x50, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x59, 0xC3}}})},
      {"seed-probe",
       // mov eax,0x2000; call probe (ret at +0x20); sub esp,eax; mov eax,[esp+0x2004]; add esp,0x2000; ret 4
       Build({{"Probe", {0xB8, 0x00, 0x20, 0x00, 0x00, 0xE8, 0x16, 0x00, 0x00, 0x00, 0x29, 0xC4, 0x8B, 0x84,
                         0x24, 0x04, 0x20, 0x00, 0x00, 0x81, 0xC4, 0x00, 0x20, 0x00, 0x00, 0xC2, 0x04, 0x00}}})},
      {"seed-jump-table", Build({{"Switch", JumpTable()}})},
      {"seed-jumps",
       Build({// xor ecx,ecx; inc ecx; cmp ecx,[esp+4]; jb -5; ret
              {"Loop", {0x31, 0xC9, 0x41, 0x3B, 0x4C, 0x24, 0x04, 0x72, 0xF9, 0xC3}},
              // jmp to Loop
              {"TailJump", {0xE9, 0xF1, 0xFF, 0xFF, 0xFF}},
              // mov eax,[esp+4]; jmp eax
              {"Indirect", {0x8B, 0x44, 0x24, 0x04, 0xFF, 0xE0}},
              // jmp $
              {"Forever", {0xEB, 0xFE}}})},
      {"seed-prefixed-returns", Build({{"RepRet", {0x8B, 0x44, 0x24, 0x04, 0xF3, 0xC3}},
                                       {"BndRet", {0x8B, 0x44, 0x24, 0x08, 0xF2, 0xC2, 0x08, 0x00}},
                                       {"Undecoded", {0x0F, 0x04}}})},
      {"seed-forwarder", Build({{"Local", {0xC2, 0x04, 0x00}}}, {{"Away", "OTHER.Function"}})},
  };
  for (const Seed& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.fileName;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.image.bytes.data()),
              static_cast<std::streamsize>(seed.image.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
