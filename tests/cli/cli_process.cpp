/*
 * Locates the built program and its test data, runs the program through RunCommand with its path
 * as the first word, and prepares output for checks and failure messages. The paths come from
 * macros the build defines.
 */
#include "cli_process.h"

#include <cstdio>

#include "scratch_directory.h"
#include "windows_path.h"

std::string QuarvDecls() { return OpenablePath(QUARV_DECLS_EXE); }
std::string SampleLibrary() { return OpenablePath(QUARV_SAMPLE_LIBRARY); }
std::string Fixture(const std::string& name) { return OpenablePath(QUARV_FIXTURES "/" + name); }
std::string FixtureBytes(const std::string& name) { return ReadFileBytes(Fixture(name)); }

CommandRun RunQuarvDecls(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  CommandStart start;
  start.words = {QuarvDecls()};
  start.words.insert(start.words.end(), args.begin(), args.end());
  start.workingFolder = folder.string();
  return RunCommand(start);
}

std::string TextOf(const std::string& written) {
#ifdef _WIN32
  std::string text;
  // Drops a CR only when an LF follows at once, so a lone or final CR stays visible to the checks.
  for (std::size_t i = 0; i < written.size(); ++i)
    if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n')) text += written[i];
  return text;
#else
  return written;
#endif
}

std::string Listed(const std::vector<std::string>& names) {
  std::string listed = "[";
  // The size exceeds 1 once a name follows the bracket: a and b give [a, b], no names give [].
  for (const std::string& name : names) listed += (listed.size() > 1 ? ", " : "") + name;
  return listed + "]";
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  const std::size_t most = 4000;
  // Unsigned, so that byte 0xE4 prints as \xe4 without sign extension.
  for (unsigned char c : bytes.substr(0, most)) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  shown = "\"" + shown + "\"";
  // Counts input bytes, not escaped characters: 4010 bytes end in "and 10 bytes more".
  if (bytes.size() > most) shown += " and " + std::to_string(bytes.size() - most) + " bytes more";
  return shown;
}
