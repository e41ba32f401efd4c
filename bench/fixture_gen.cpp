// Writes the C source and .def file of a benchmark fixture library, for the
// mingw C compiler to turn into a 32-bit DLL.
//
//   bench_fixture_gen OUT.c OUT.def LIBRARY_NAME NAME_COUNT PAYLOAD_BYTES SEED
//
// The export names are made of API-like words so that they vary in length
// (10 to 30 bytes) and in content, as in a real library; every entry aliases
// one of four real functions. PAYLOAD_BYTES > 0 adds an initialised array of
// that size so that the file itself is large.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Small deterministic generator: the same seed gives the same library.
struct Rng {
  std::uint64_t state;
};

std::uint32_t Next(Rng& rng) {
  rng.state = rng.state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<std::uint32_t>(rng.state >> 33);
}

template <std::size_t N>
const char* Pick(Rng& rng, const char* const (&words)[N]) {
  return words[Next(rng) % N];
}

constexpr const char* kModules[] = {"",    "",      "",     "",    "Qv",  "Rtl", "Nt", "Gdi", "Reg", "Net", "Dx", "Cm",
                                    "Wnd", "Crypt", "Http", "Snd", "Img", "Db",  "Ui", "Io",  "Mm",  "Ps",  "Ob", "Zw"};
constexpr const char* kVerbs[] = {"Get",      "Set",     "Create",  "Open",   "Close",  "Query",   "Enum",   "Register",
                                  "Read",     "Write",   "Alloc",   "Free",   "Lock",   "Unlock",  "Load",   "Init",
                                  "Reset",    "Find",    "Copy",    "Move",   "Delete", "Update",  "Notify", "Convert",
                                  "Validate", "Map",     "Unmap",   "Flush",  "Start",  "Stop",    "Attach", "Detach",
                                  "Begin",    "End",     "Add",     "Remove", "Insert", "Compare", "Format", "Parse",
                                  "Resolve",  "Acquire", "Release", "Post",   "Send",   "Wait",    "Cancel", "Draw"};
constexpr const char* kNouns[] = {
    "Window",  "Buffer",    "Device",   "Handle", "Registry", "Value",   "Key",       "File",    "Path",     "Thread",
    "Process", "Module",    "Resource", "Font",   "Bitmap",   "Palette", "Region",    "Cursor",  "Icon",     "Menu",
    "Dialog",  "Stream",    "Socket",   "Timer",  "Event",    "Mutex",   "Semaphore", "Console", "Service",  "Token",
    "Session", "Profile",   "Printer",  "Job",    "Port",     "Pipe",    "Volume",    "Drive",   "Shader",   "Texture",
    "Surface", "Context",   "Codec",    "Sample", "Channel",  "Record",  "Table",     "Index",   "Column",   "Cache",
    "Atom",    "Clipboard", "Section",  "Heap",   "Page",     "Message", "Hook",      "Class",   "Property", "Security",
    "Locale",  "Calendar",  "Date",     "Time"};
constexpr const char* kTails[] = {"",       "",      "",         "",           "",           "Ex",       "W",
                                  "A",      "ExW",   "ExA",      "Info",       "Data",       "List",     "State",
                                  "Count",  "Size",  "Name",     "Attributes", "Properties", "Async",    "Internal",
                                  "32",     "64",    "Indirect", "ByIndex",    "FromHandle", "ToString", "Callback",
                                  "Params", "Flags", "Version",  "Status"};

std::string MakeName(Rng& rng) {
  for (;;) {
    std::string name = Pick(rng, kModules);
    name += Pick(rng, kVerbs);
    name += Pick(rng, kNouns);
    if (Next(rng) % 4 == 0) name += Pick(rng, kNouns);  // "GetWindowText"-like compounds
    name += Pick(rng, kTails);
    if (name.size() >= 10 && name.size() <= 30) return name;
  }
}

bool WriteFile(const char* path, const std::string& text) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s OUT.c OUT.def LIBRARY_NAME NAME_COUNT PAYLOAD_BYTES SEED\n", argv[0]);
    return 2;
  }
  const char* cPath = argv[1];
  const char* defPath = argv[2];
  const std::string library = argv[3];
  const unsigned long count = std::strtoul(argv[4], nullptr, 10);
  const unsigned long payload = std::strtoul(argv[5], nullptr, 10);
  Rng rng{std::strtoull(argv[6], nullptr, 10)};

  std::string c =
      "/* Generated benchmark fixture; every export aliases one of these. */\n"
      "int impl_a(int x) { return x + 1; }\n"
      "int impl_b(int x) { return x * 3; }\n"
      "int impl_c(int x, int y) { return x - y; }\n";
  if (payload > 0) {
    // A few non-zero bytes spread over the array keep it a real initialised
    // section in the file (the rest is zero, which the file still stores).
    c += "const unsigned char quarv_payload[" + std::to_string(payload) + "] = {";
    for (int i = 0; i < 64; ++i) c += std::to_string(1 + (Next(rng) % 255)) + ",";
    c += "};\n";
    c += "int impl_d(int i) { return quarv_payload[(unsigned)i % sizeof quarv_payload]; }\n";
  } else {
    c += "int impl_d(void) { return 0; }\n";
  }

  static const char* const kImpls[] = {"impl_a", "impl_b", "impl_c", "impl_d"};
  std::string def = "LIBRARY " + library + "\nEXPORTS\n";
  def.reserve(def.size() + count * 40);
  std::unordered_set<std::string> seen;
  seen.reserve(count * 2);
  while (seen.size() < count) {
    std::string name = MakeName(rng);
    if (!seen.insert(name).second) continue;
    def += "  " + name + "=" + kImpls[Next(rng) % 4] + "\n";
  }

  if (!WriteFile(cPath, c) || !WriteFile(defPath, def)) {
    std::perror("bench_fixture_gen");
    return 1;
  }
  return 0;
}
