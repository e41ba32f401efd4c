// Measures quarv-decls --from-code as a whole process on Wine's user32.dll,
// whose siblings in its folder are the libraries its forwarders and import
// thunks lead into, beside objdump -d disassembling the same library, and
// beside quarv-decls --list on it for memory: the wall time and the peak RSS
// of each, the three run in shuffled rounds so that all see the same machine
// state. The code read is what the executable sections of the library and of
// the siblings the run opens hold (found by tracing one run's opens with
// strace). Prints the figures with their goals. Exits 1 when a goal is not
// met, 2 on an error (a missing program or library, a run that fails or does
// not do its job, a quarv-decls without --from-code: then after the other two
// are measured).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_options.h"
#include "bench_process.h"
#include "executable_sections.h"
#include "export_reader.h"

#ifndef QUARV_BENCH_DECLS_EXE
#define QUARV_BENCH_DECLS_EXE ""
#endif

namespace {

struct Options {
  std::string declsExe = QUARV_BENCH_DECLS_EXE;
  std::string library = "/usr/lib/i386-linux-gnu/wine/i386-windows/user32.dll";
  std::string objdump = "i686-w64-mingw32-objdump";
  std::string strace = "strace";
  int runs = 11;
  int warmup = 2;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  return ReadBenchOptions(argc, argv,
                          {{"--decls", &options.declsExe},
                           {"--library", &options.library},
                           {"--objdump", &options.objdump},
                           {"--strace", &options.strace},
                           {"--runs", nullptr, &options.runs},
                           {"--warmup", nullptr, &options.warmup}}) &&
         options.runs > 0 && options.warmup >= 0;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The libraries other than `library` in its folder that one run of `argv`
// opens for reading, from strace's record of its opens; false when strace
// fails or the run does.
bool SiblingsOpened(const std::string& strace, const std::vector<std::string>& argv, const std::string& library,
                    std::vector<std::string>& siblings) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarv-code-bench.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return false;
  const std::string trace = folder + "/opens";
  std::vector<std::string> traced = {strace, "-f", "-qq", "-e", "trace=open,openat", "-o", trace};
  traced.insert(traced.end(), argv.begin(), argv.end());
  const ProcessRun run = RunToDevNull(traced, ChildErrors::Discarded);

  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  unlink(trace.c_str());
  rmdir(folder.c_str());
  if (run.exitCode != 0) return false;

  // 1234 openat(AT_FDCWD, "/path/x.dll", O_RDONLY|O_CLOEXEC) = 3
  static const std::regex open(R"re(open(at)?\((([0-9]+|AT_FDCWD), )?"([^"\\]*)", [^)]*\) = [0-9]+)re");
  const std::string libraryPath = RealPath(library), libraryFolder = FolderOf(libraryPath);
  std::set<std::string> seen;
  for (const std::string& line : Lines(text.str())) {
    std::smatch match;
    if (!std::regex_search(line, match, open)) continue;
    const std::string path = RealPath(match[4].str());
    if (path.empty() || path == libraryPath || FolderOf(path) != libraryFolder || FileSize(path) < 0) continue;
    if (seen.insert(path).second) siblings.push_back(path);
  }
  return true;
}

int Measure(const Options& options, const std::string& decls, const std::string& objdump, const std::string& strace) {
  const std::string name = FileName(options.library);
  ProcessCase codeCase{
      "quarv-decls --from-code -o - " + name, {decls, "--from-code", "-o", "-", options.library}, {}, {}};
  ProcessCase objdumpCase{FileName(objdump) + " -d " + name, {objdump, "-d", options.library}, {}, {}};
  ProcessCase listCase{"quarv-decls --list " + name, {decls, "--list", options.library}, {}, {}};

  // objdump must disassemble the library, --list list its names, and
  // --from-code type some of its exports; a quarv-decls that has no
  // --from-code says so, and the other two are measured all the same.
  // (objdump's tens of megabytes of text are not captured: the benchmark's
  // own peak RSS is where its children's count from.)
  int listExit = 0, codeExit = 0, plainExit = 0;
  const int objdumpExit = RunToDevNull(objdumpCase.argv, ChildErrors::Discarded).exitCode;
  if (objdumpExit != 0) {
    std::fprintf(stderr, "code_bench: %s exited with %d\n", Joined(objdumpCase.argv).c_str(), objdumpExit);
    return 2;
  }
  const std::vector<std::string> listed = Lines(CaptureOutput(listCase.argv, &listExit, ChildErrors::Discarded));
  const std::size_t exportCount = ReadExportNames(options.library).size();
  if (listExit != 0 || listed.size() != exportCount) {
    std::fprintf(stderr, "code_bench: %s does not list the library's %zu names (exit %d, %zu lines)\n",
                 Joined(listCase.argv).c_str(), exportCount, listExit, listed.size());
    return 2;
  }
  const std::vector<std::string> typed = Lines(CaptureOutput(codeCase.argv, &codeExit, ChildErrors::Discarded));
  bool hasFromCode = true;
  if (codeExit != 0) {
    int helpExit = 0;
    hasFromCode = CaptureOutput({decls, "--help"}, &helpExit, ChildErrors::Discarded).find("--from-code") !=
                  std::string::npos;
    if (hasFromCode) {
      std::fprintf(stderr, "code_bench: quarv-decls --from-code failed (exit %d): %s\n", codeExit,
                   Joined(codeCase.argv).c_str());
      return 2;
    }
    std::fprintf(stderr, "code_bench: quarv-decls has no --from-code (%s): only %s and --list are measured\n",
                 decls.c_str(), FileName(objdump).c_str());
  }
  std::size_t changed = 0;
  std::vector<std::string> siblings;
  std::int64_t codeBytes = -1;
  if (hasFromCode) {
    const std::vector<std::string> plain = Lines(CaptureOutput({decls, "-o", "-", options.library}, &plainExit,
                                                               ChildErrors::Discarded));
    for (std::size_t i = 0; i < typed.size(); ++i)
      if (i >= plain.size() || typed[i] != plain[i]) ++changed;
    if (plainExit != 0 || changed == 0) {
      std::fprintf(stderr, "code_bench: quarv-decls --from-code writes what it writes without it (exit %d)\n",
                   plainExit);
      return 2;
    }
    if (!SiblingsOpened(strace, codeCase.argv, options.library, siblings)) {
      std::fprintf(stderr, "code_bench: %s could not trace %s\n", strace.c_str(), Joined(codeCase.argv).c_str());
      return 2;
    }
  }

  std::printf("Code reader benchmark\n");
  std::printf("  library  %s (%lld bytes, %zu named exports)\n", options.library.c_str(), FileSize(options.library),
              exportCount);
  if (hasFromCode) {
    std::printf("  quarv-decls --from-code writes %zu lines, %zu of them other than without --from-code\n",
                typed.size(), changed);
    std::printf(
        "  code read: the executable sections of the library and of the %zu libraries of its folder\n"
        "  that the run opens:\n",
        siblings.size());
    std::vector<std::string> read = {RealPath(options.library)};
    read.insert(read.end(), siblings.begin(), siblings.end());
    codeBytes = 0;
    for (const std::string& path : read) {
      const std::int64_t bytes = ExecutableSectionBytes(path);
      if (bytes < 0) {
        std::fprintf(stderr, "code_bench: cannot read the section table of %s\n", path.c_str());
        return 2;
      }
      codeBytes += bytes;
      std::printf("    %-24s %9lld bytes\n", FileName(path).c_str(), static_cast<long long>(bytes));
    }
    std::printf("    %-24s %9lld bytes\n", "in all", static_cast<long long>(codeBytes));
  }
  std::vector<ProcessCase*> cases = {&objdumpCase, &listCase};
  if (hasFromCode) cases.insert(cases.begin(), &codeCase);
  std::printf("  commands:\n");
  for (const ProcessCase* process : cases) std::printf("    %s\n", Joined(process->argv).c_str());

  if (!RunShuffledRounds("code_bench", cases, options.warmup, options.runs)) return 2;

  std::printf(
      "\nWhole processes, %d runs each in shuffled rounds after %d warm-up rounds, standard output\n"
      "and standard error to /dev/null; wall time from spawn to exit, peak RSS from wait4:\n",
      options.runs, options.warmup);
  const int width = static_cast<int>(std::max({codeCase.label.size(), objdumpCase.label.size(),
                                               listCase.label.size()}));
  if (hasFromCode) PrintProcess(width, codeCase);
  PrintProcess(width, objdumpCase);
  PrintProcess(width, listCase);
  // Linux counts a child's peak RSS from the RSS it had when spawned, which
  // is this process's: shown so that it can be seen to be small.
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  std::printf("  (a child's peak RSS counts from this benchmark's own RSS, at most %ld KB)\n", self.ru_maxrss);

  std::vector<Figure> figures;
  const Stats objdumpTime = Summarise(objdumpCase.seconds), listRss = Summarise(listCase.peakRssKb);
  if (hasFromCode) {
    const Stats codeTime = Summarise(codeCase.seconds), codeRss = Summarise(codeCase.peakRssKb);
    figures.push_back(AtMostRatio("quarv-decls --from-code / objdump -d, wall time (median)", codeTime, objdumpTime,
                                  0.25, Extremes::Least));
    const double codeKb = static_cast<double>(codeBytes) / 1024;
    const double rssRatio = codeRss.median / (listRss.median + codeKb);
    figures.push_back({"--from-code peak RSS / (--list's + code read) (median)", Format("%.2fx", rssRatio), "<= 1.50x",
                       rssRatio <= 1.50,
                       Format("%.0f KB", codeRss.median) + " / (" + Format("%.0f KB", listRss.median) + " + " +
                           Format("%.0f KB)", codeKb)});
  } else {
    const std::string note = "quarv-decls has no --from-code";
    figures.push_back({"quarv-decls --from-code / objdump -d, wall time (median)", "-", "<= 0.25x", -1, note});
    figures.push_back({"--from-code peak RSS / (--list's + code read) (median)", "-", "<= 1.50x", -1, note});
  }
  const bool allMet = PrintFigures(figures);
  if (!hasFromCode) {
    std::fprintf(stderr, "code_bench: quarv-decls has no --from-code\n");
    return 2;
  }
  return allMet ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--warmup N] [--decls EXE] [--library DLL] [--objdump EXE] [--strace EXE]\n",
                 argv[0]);
    return 2;
  }
  const std::string decls = FindDeclsToMeasure("code_bench", options.declsExe);
  if (decls.empty()) return 2;
  const std::string objdump = FindProgramToMeasure("code_bench", options.objdump);
  if (objdump.empty()) return 2;
  const std::string strace = FindProgramToMeasure("code_bench", options.strace);
  if (strace.empty() || !LibraryToMeasureIsThere("code_bench", options.library)) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return Measure(options, decls, objdump, strace);
}
