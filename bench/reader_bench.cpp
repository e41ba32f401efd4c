// Measures the export name reader against a minimal mmap-and-walk lister and
// against objdump, in process and as whole processes (quarv-decls beside a
// minimal lister in C), on fixture libraries the build makes, and prints the
// figures with their goals. Exits 1 when a goal is not met, 2 on an error
// (missing fixture, lists that differ).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "baseline_walk.h"
#include "bench_figures.h"
#include "bench_options.h"
#include "bench_process.h"
#include "export_reader.h"

#ifndef QUARV_BENCH_NAMES_DLL
#define QUARV_BENCH_NAMES_DLL ""
#endif
#ifndef QUARV_BENCH_NAMES_DEF
#define QUARV_BENCH_NAMES_DEF ""
#endif
#ifndef QUARV_BENCH_LARGE_DLL
#define QUARV_BENCH_LARGE_DLL ""
#endif
#ifndef QUARV_BENCH_DECLS_EXE
#define QUARV_BENCH_DECLS_EXE ""
#endif
#ifndef QUARV_BENCH_MINIMAL_LISTER
#define QUARV_BENCH_MINIMAL_LISTER ""
#endif

namespace {

// The paths start from what the build defined and can be replaced on the command line. main treats
// them differently when they lead nowhere: without either DLL or the minimal lister it exits 2,
// without a .def path it skips one comparison, and without quarv-decls it leaves out that
// program's timings.
struct Options {
  std::string namesDll = QUARV_BENCH_NAMES_DLL;
  std::string namesDef = QUARV_BENCH_NAMES_DEF;
  std::string largeDll = QUARV_BENCH_LARGE_DLL;
  std::string declsExe = QUARV_BENCH_DECLS_EXE;
  std::string minimalExe = QUARV_BENCH_MINIMAL_LISTER;
  // reps and warmup count calls inside this process; processRuns counts the shuffled rounds of
  // whole processes, which warmup does not touch.
  int reps = 50;
  int warmup = 5;
  int processRuns = 51;
};

using Lister = std::vector<std::string> (*)(const std::string&);

// These three wrappers give the readers the one signature of Lister, so that TimeOnce and
// MemoryChild can take any of them.
std::vector<std::string> ListWithReader(const std::string& path) { return ReadExportNames(path); }
std::vector<std::string> ListWithBaseline(const std::string& path) { return BaselineExportNames(path.c_str()); }
std::vector<std::string> ListWithNaive(const std::string& path) { return NaiveExportNames(path.c_str()); }

// Gives the seconds of one call. The clock stops before names goes out of scope, so building the
// vector is timed and freeing it is not.
double TimeOnce(Lister lister, const std::string& path, size_t* sink) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> names = lister(path);
  auto stop = std::chrono::steady_clock::now();
  *sink += names.size();  // keeps the call from being dropped
  return std::chrono::duration<double>(stop - start).count();
}

// The names the .def file declares; the linker writes them sorted.
std::vector<std::string> DefNames(const std::string& path) {
  // A file that cannot be opened gives an empty list, which SameList in main then reports as a
  // difference in the counts.
  std::ifstream in(path);
  std::vector<std::string> names;
  std::string line;
  bool inExports = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    // A blank line has no first word and is passed over.
    if (!(words >> first)) continue;
    // Names count only from the line after this keyword; whatever stands before it, or behind it
    // on its own line, is ignored.
    if (first == "EXPORTS") {
      inExports = true;
      continue;
    }
    // Only the first word is kept, up to any equals sign: "Foo=Bar @1" gives Foo. Without the sign
    // find returns npos and substr keeps the whole word.
    if (inExports) names.push_back(first.substr(0, first.find('=')));
  }
  // Sorted by byte value, since SameList compares position by position.
  std::sort(names.begin(), names.end());
  return names;
}

// Equal means the same names in the same order. On a difference it prints both counts and the
// first index that differs; when one list is merely the start of the other, no index differs and
// the counts alone tell.
bool SameList(const char* what, const std::vector<std::string>& expected, const char* expectedName,
              const std::vector<std::string>& actual, const char* actualName) {
  if (expected == actual) return true;
  std::fprintf(stderr, "\n*** %s: %s gives %zu names, %s gives %zu ***\n", what, expectedName, expected.size(),
               actualName, actual.size());
  size_t n = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < n; ++i) {
    if (expected[i] != actual[i]) {
      std::fprintf(stderr, "*** first difference at index %zu: \"%s\" vs \"%s\" ***\n", i, expected[i].c_str(),
                   actual[i].c_str());
      break;
    }
  }
  return false;
}

// Reads one figure of this process from the kernel's status file: the line "VmRSS:    5120 kB"
// gives 5120 for the field VmRSS. Gives -1 when the file or the field is not there.
long ProcStatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t len = std::strlen(field);
  while (std::getline(in, line)) {
    // The colon must follow directly, so that a field does not match a longer one that begins with
    // it; the length is checked before that character is read.
    if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':') {
      return std::strtol(line.c_str() + len + 1, nullptr, 10);
    }
  }
  return -1;
}

// Runs in a fresh process (exec of this program), so that no heap or page
// left over from the timing runs hides what the lister needs: the peak RSS
// while listing, minus the RSS just before.
int MemoryChild(const std::string& mode, const std::string& path) {
  // Any mode other than reader and baseline runs the naive lister, so a misspelt mode is not
  // reported.
  Lister lister = mode == "reader" ? ListWithReader : mode == "baseline" ? ListWithBaseline : ListWithNaive;
  // Must be read before the lister runs. VmHWM is the highest RSS of the whole life of the
  // process, so 4000 KB before and a peak of 9000 KB give a growth of 5000 KB.
  long before = ProcStatusKb("VmRSS");
  std::vector<std::string> names = lister(path);
  long peak = ProcStatusKb("VmHWM");
  if (before < 0 || peak < 0) return 2;
  size_t nameBytes = 0;
  for (const std::string& name : names) nameBytes += name.size();
  // MeasureMemory scans this line: the order and the types must match there, and nothing else may
  // go to standard output before it.
  std::printf("%ld %zu %zu\n", peak - before, names.size(), nameBytes);
  return 0;
}

// A growth of -1 means that the measurement failed; main looks for it before it uses the other
// fields.
struct MemoryFigure {
  long growthKb = -1;
  size_t names = 0;
  size_t nameBytes = 0;
};

// Starts this same program again with the arguments that main hands to MemoryChild, and reads back
// the line it prints.
MemoryFigure MeasureMemory(const std::string& mode, const std::string& path) {
  int exitCode;
  std::string out = CaptureOutput({"/proc/self/exe", "--memory-child", mode, path}, &exitCode);
  MemoryFigure figure;
  // After a failed child the figure keeps its defaults, so the failure travels on as a growth of
  // -1.
  if (exitCode == 0) std::sscanf(out.c_str(), "%ld %zu %zu", &figure.growthKb, &figure.names, &figure.nameBytes);
  return figure;
}

// No warm-up at all is allowed, but a count of zero for reps or processRuns is refused, since the
// medians need at least one time.
bool ParseOptions(int argc, char** argv, Options& options) {
  return ReadBenchOptions(argc, argv,
                          {{"--names", &options.namesDll},
                           {"--names-def", &options.namesDef},
                           {"--large", &options.largeDll},
                           {"--decls", &options.declsExe},
                           {"--minimal", &options.minimalExe},
                           {"--reps", nullptr, &options.reps},
                           {"--warmup", nullptr, &options.warmup},
                           {"--process-runs", nullptr, &options.processRuns}}) &&
         options.reps > 0 && options.warmup >= 0 && options.processRuns > 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the options are read, because ParseOptions does not know this flag. The child
  // returns from here, so it never starts the benchmark itself.
  if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0) return MemoryChild(argv[2], argv[3]);

  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--names DLL] [--names-def DEF] [--large DLL] [--decls EXE] [--minimal EXE]\n"
                 "          [--reps N] [--warmup N] [--process-runs N]\n",
                 argv[0]);
    return 2;
  }
  long long namesSize = FileSize(options.namesDll);
  long long largeSize = FileSize(options.largeDll);
  if (namesSize < 0 || largeSize < 0) {
    std::fprintf(stderr, "reader_bench: fixture missing: %s or %s (build the reader_bench_fixtures target)\n",
                 options.namesDll.c_str(), options.largeDll.c_str());
    return 2;
  }
  // Line buffering lets the progress show line by line even through a pipe, and in order with the
  // messages on standard error. It has to be set before the first output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Correctness first: a fast wrong answer measures nothing.
  std::vector<std::string> baselineNames = BaselineExportNames(options.namesDll.c_str());
  // The .def file vouches for the baseline, and the baseline then vouches for ReadExportNames
  // below. Without a .def path the chain starts at the baseline.
  if (!options.namesDef.empty() && !SameList("the 65,000-name fixture", DefNames(options.namesDef), "its .def file",
                                             baselineNames, "the baseline")) {
    return 2;
  }
  if (!SameList("the 65,000-name fixture", baselineNames, "the baseline", ReadExportNames(options.namesDll),
                "ReadExportNames") ||
      !SameList("the large fixture", BaselineExportNames(options.largeDll.c_str()), "the baseline",
                ReadExportNames(options.largeDll), "ReadExportNames") ||
      !SameList("the large fixture", NaiveExportNames(options.largeDll.c_str()), "the whole-file read",
                ReadExportNames(options.largeDll), "ReadExportNames")) {
    return 2;
  }

  std::printf("Export name reader benchmark\n");
  std::printf("  names fixture  %s (%lld bytes, %zu named exports)\n", options.namesDll.c_str(), namesSize,
              baselineNames.size());

  // In process, interleaved so that both see the same machine state.
  size_t sink = 0;
  // These times are thrown away; the calls bring the file into the page cache and the heap into
  // the state the measured runs will find.
  for (int i = 0; i < options.warmup; ++i) {
    TimeOnce(ListWithReader, options.namesDll, &sink);
    TimeOnce(ListWithBaseline, options.namesDll, &sink);
  }
  std::vector<double> readerTimes, baselineTimes;
  for (int i = 0; i < options.reps; ++i) {
    readerTimes.push_back(TimeOnce(ListWithReader, options.namesDll, &sink));
    baselineTimes.push_back(TimeOnce(ListWithBaseline, options.namesDll, &sink));
  }
  Stats reader = Summarise(readerTimes);
  Stats baseline = Summarise(baselineTimes);
  std::printf("\nIn process, %d interleaved runs each after %d warm-up runs (wall time):\n", options.reps,
              options.warmup);
  std::printf("  %-34s median %8.3f ms   min %8.3f ms\n", "ReadExportNames", reader.median * 1e3, reader.min * 1e3);
  std::printf("  %-34s median %8.3f ms   min %8.3f ms\n", "mmap-and-walk baseline", baseline.median * 1e3,
              baseline.min * 1e3);

  // Whole processes, as a user or a build script runs them, interleaved so
  // that all of them see the same machine state.
  std::string objdump = FindProgram("i686-w64-mingw32-objdump");
  // The mingw-w64 objdump is preferred, and the machine's own is the fallback.
  if (objdump.empty()) objdump = FindProgram("objdump");
  if (objdump.empty()) {
    std::fprintf(stderr, "reader_bench: neither i686-w64-mingw32-objdump nor objdump is on PATH\n");
    return 2;
  }
  const std::string minimal = options.minimalExe.empty() ? "" : FindProgram(options.minimalExe);
  if (minimal.empty()) {
    std::fprintf(stderr, "reader_bench: no minimal lister %s (build the minimal_lister target)\n",
                 options.minimalExe.c_str());
    return 2;
  }
  // Unlike the minimal lister, quarv-decls may be missing: the run goes on, and declsNote later
  // says why its figures are absent.
  std::string decls = options.declsExe.empty() ? "" : FindProgram(options.declsExe);
  std::string declsNote;
  if (decls.empty())
    declsNote = options.declsExe.empty() ? "quarv-decls not built" : "no executable " + options.declsExe;

  // Holds wall times only; the memory figures come from MeasureMemory, which runs the listers and
  // not these programs.
  struct ProcessCase {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> times;
  };
  std::vector<ProcessCase> processes = {
      {"minimal lister --list", {minimal, "--list", options.namesDll}, {}},
      {"minimal lister --decls", {minimal, "--decls", options.namesDll}, {}},
      {objdump.substr(objdump.rfind('/') + 1) + " -p", {objdump, "-p", options.namesDll}, {}},
  };
  // Positions in processes, and later in processStats, so they must follow the order of the
  // entries above and the two pushes below. The last two are valid only when decls is not empty.
  constexpr std::size_t kMinimalList = 0, kMinimalDecls = 1, kObjdump = 2, kDeclsList = 3, kDeclsStdout = 4;
  if (!decls.empty()) {
    processes.push_back({"quarv-decls --list", {decls, "--list", options.namesDll}, {}});
    processes.push_back({"quarv-decls -o -", {decls, "-o", "-", options.namesDll}, {}});
  }

  // The processes timed must do the same job: the same bytes out.
  std::string expectedList;
  // Every name, the last one too, ends in a newline, as --list writes it.
  for (const std::string& name : baselineNames) expectedList += name + "\n";
  int exitCode = 0;
  const std::string minimalDecls = CaptureOutput(processes[kMinimalDecls].argv, &exitCode);
  if (CaptureOutput(processes[kMinimalList].argv, &exitCode) != expectedList || exitCode != 0) {
    std::fprintf(stderr, "reader_bench: the minimal lister does not list the names\n");
    return 2;
  }
  if (!decls.empty()) {
    if (CaptureOutput(processes[kDeclsList].argv, &exitCode) != expectedList || exitCode != 0) {
      std::fprintf(stderr, "reader_bench: quarv-decls --list does not list the names (exit %d)\n", exitCode);
      return 2;
    }
    // The minimal lister's --decls output is the reference here, byte for byte, so a change to the
    // default declarations of quarv-decls must be made in both programs.
    if (CaptureOutput(processes[kDeclsStdout].argv, &exitCode) != minimalDecls || exitCode != 0) {
      std::fprintf(stderr, "reader_bench: quarv-decls -o - and the minimal lister write different declarations\n");
      return 2;
    }
  }

  // One run of each whose time is not kept, so that the first round does not pay for loading the
  // programs and the library from disk.
  for (ProcessCase& process : processes) RunToDevNull(process.argv);
  // A new order every round, the same in every run of the benchmark: no
  // process always follows the heavy objdump or always comes first.
  std::vector<std::size_t> order(processes.size());
  // Only these indices are shuffled. The processes stay where they are, which keeps the position
  // constants true.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 shuffler(2026);
  for (int i = 0; i < options.processRuns; ++i) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (std::size_t index : order) {
      ProcessCase& process = processes[index];
      const ProcessRun run = RunToDevNull(process.argv);
      if (run.exitCode != 0) {
        std::fprintf(stderr, "reader_bench: %s exited with %d\n", process.label.c_str(), run.exitCode);
        return 2;
      }
      process.times.push_back(run.seconds);
    }
  }
  std::printf(
      "\nProcesses on the 65,000-name library, %d runs each in shuffled rounds, standard output to\n"
      "/dev/null (wall time from spawn to exit):\n",
      options.processRuns);
  std::vector<Stats> processStats;
  for (const ProcessCase& process : processes) {
    // Filled in the order of processes, so the same constants index both.
    processStats.push_back(Summarise(process.times));
    std::printf("  %-34s median %8.3f ms   min %8.3f ms\n", process.label.c_str(), processStats.back().median * 1e3,
                processStats.back().min * 1e3);
  }
  if (decls.empty()) std::printf("  quarv-decls: skipped, %s\n", declsNote.c_str());

  // Memory, each lister in a fresh process on the large library.
  MemoryFigure memReader = MeasureMemory("reader", options.largeDll);
  MemoryFigure memBaseline = MeasureMemory("baseline", options.largeDll);
  MemoryFigure memNaive = MeasureMemory("naive", options.largeDll);
  if (memReader.growthKb < 0 || memBaseline.growthKb < 0 || memNaive.growthKb < 0) {
    std::fprintf(stderr, "reader_bench: a memory measurement failed\n");
    return 2;
  }
  // In KB like the growth figures, so that the shares below divide like by like.
  double largeKb = static_cast<double>(largeSize) / 1024;
  std::printf("\nMemory on %s\n  (%lld bytes = %.0f KB, %zu named exports, %zu bytes of names);\n",
              options.largeDll.c_str(), largeSize, largeKb, memReader.names, memReader.nameBytes);
  std::printf("  peak RSS growth while listing, each in a fresh process:\n");
  std::printf("  %-34s %8ld KB\n", "ReadExportNames", memReader.growthKb);
  std::printf("  %-34s %8ld KB\n", "mmap-and-walk baseline", memBaseline.growthKb);
  std::printf("  %-34s %8ld KB\n", "read whole file, then walk", memNaive.growthKb);

  std::vector<Figure> figures;
  figures.push_back(AtMostRatio("ReadExportNames / mmap-and-walk (median)", reader, baseline, 1.30, Extremes::Least));
  // Sets a whole objdump process, its start and its output included, against a single call in this
  // process: 200 ms over 10 ms would be 20.0x.
  double objdumpRatio = processStats[kObjdump].median / reader.median;
  figures.push_back({"objdump -p process / ReadExportNames call", Format("%.1fx", objdumpRatio), ">= 5x",
                     objdumpRatio >= 5, ""});
  if (!decls.empty()) {
    // The ratio is always slower over faster, whichever is really the quicker. With atMost the
    // goal is an upper bound, so 12 ms over 10 ms gives 1.20 against 1.30; otherwise it is a lower
    // bound, so 60 ms over 10 ms gives 6 against 5.
    const auto processRatio = [&](const char* name, std::size_t slower, std::size_t faster, double goal, bool atMost) {
      const Stats& measured = processStats[slower];
      const Stats& against = processStats[faster];
      figures.push_back(atMost ? AtMostRatio(name, measured, against, goal, Extremes::Least)
                               : AtLeastRatio(name, measured, against, goal));
    };
    processRatio("quarv-decls --list / minimal lister --list", kDeclsList, kMinimalList, 1.30, true);
    processRatio("quarv-decls -o - / minimal lister --decls", kDeclsStdout, kMinimalDecls, 1.30, true);
    processRatio("objdump -p / quarv-decls --list", kObjdump, kDeclsList, 5, false);
    processRatio("objdump -p / quarv-decls -o -", kObjdump, kDeclsStdout, 5, false);
  } else {
    // A row without ratio or goal keeps the skipped comparisons visible in the table, with the
    // reason beside them.
    figures.push_back({"quarv-decls processes", "-", "-", -1, declsNote});
  }
  // For example, a growth of 2048 KB on a file of 51200 KB is 0.04, printed as 4.0%. The
  // whole-file read is shown beside it for comparison and has no goal of its own.
  double memoryShare = static_cast<double>(memReader.growthKb) / largeKb;
  figures.push_back({"ReadExportNames peak RSS growth / file size", Format("%.1f%%", memoryShare * 100), "< 10%",
                     memoryShare < 0.10,
                     Format("whole-file read %.0f%%", static_cast<double>(memNaive.growthKb) / largeKb * 100)});

  const bool allMet = PrintFigures(figures);
  // Reading sink here makes the timed calls' results count for something, which is what stops the
  // compiler from dropping them.
  if (sink == 0) std::printf("(no names listed)\n");
  return allMet ? 0 : 1;
}
