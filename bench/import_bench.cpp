// Measures quarv-decls --list as a whole process on mingw-w64's import
// library of kernel32 (libkernel32.a, an ar archive of one small COFF object
// per import, as binutils' dlltool writes them) beside nm listing the symbols
// of the same archive: the wall time and the peak RSS of each, the two run in
// shuffled rounds so that both see the same machine state. Prints the
// figures with their goals. Exits 1 when a goal is not met, 2 on an error (a
// missing program or library, a run that fails or does not do its job).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_options.h"
#include "bench_process.h"

#ifndef QUARV_BENCH_DECLS_EXE
#define QUARV_BENCH_DECLS_EXE ""
#endif

namespace {

// Fewer names than this and --list has not read the archive: kernel32's
// import library names well over a thousand functions.
const std::size_t FewestNames = 1000;

struct Options {
  std::string declsExe = QUARV_BENCH_DECLS_EXE;
  std::string library = "/usr/i686-w64-mingw32/lib/libkernel32.a";
  std::string nm = "i686-w64-mingw32-nm";
  int runs = 21;
  int warmup = 3;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  return ReadBenchOptions(argc, argv,
                          {{"--decls", &options.declsExe},
                           {"--library", &options.library},
                           {"--nm", &options.nm},
                           {"--runs", nullptr, &options.runs},
                           {"--warmup", nullptr, &options.warmup}}) &&
         options.runs > 0 && options.warmup >= 0;
}

int Measure(const Options& options, const std::string& decls, const std::string& nm) {
  const std::string name = FileName(options.library);
  ProcessCase listCase{"quarv-decls --list " + name, {decls, "--list", options.library}, {}, {}};
  ProcessCase nmCase{FileName(nm) + " " + name, {nm, options.library}, {}, {}};

  // --list must print the archive's names, one a line; nm's exit status is
  // checked on every run.
  int listExit = 0;
  const std::vector<std::string> listed = Lines(CaptureOutput(listCase.argv, &listExit, ChildErrors::Discarded));
  const bool oneNameALine = std::none_of(listed.begin(), listed.end(),
                                         [](const std::string& line) { return line.empty(); });
  if (listExit != 0 || listed.size() < FewestNames || !oneNameALine) {
    std::fprintf(stderr, "import_bench: %s does not list the archive's names (exit %d, %zu lines%s)\n",
                 Joined(listCase.argv).c_str(), listExit, listed.size(), oneNameALine ? "" : ", some empty");
    return 2;
  }

  std::printf("Import library benchmark\n");
  std::printf("  library  %s (%lld bytes)\n", options.library.c_str(), FileSize(options.library));
  std::printf("  quarv-decls --list prints %zu names\n", listed.size());
  std::vector<ProcessCase*> cases = {&listCase, &nmCase};
  std::printf("  commands:\n");
  for (const ProcessCase* process : cases) std::printf("    %s\n", Joined(process->argv).c_str());

  if (!RunShuffledRounds("import_bench", cases, options.warmup, options.runs)) return 2;

  std::printf(
      "\nWhole processes, %d runs each in shuffled rounds after %d warm-up rounds, standard output\n"
      "and standard error to /dev/null; wall time from spawn to exit, peak RSS from wait4:\n",
      options.runs, options.warmup);
  const int width = static_cast<int>(std::max(listCase.label.size(), nmCase.label.size()));
  PrintProcess(width, listCase);
  PrintProcess(width, nmCase);
  // Linux counts a child's peak RSS from the RSS it had when spawned, which
  // is this process's: shown so that it can be seen to be small.
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  std::printf("  (a child's peak RSS counts from this benchmark's own RSS, at most %ld KB)\n", self.ru_maxrss);

  // What nm printed, read only now: its lines held during the rounds would
  // have raised this benchmark's own RSS, which every child's counts from.
  int nmExit = 0;
  const std::vector<std::string> symbols = Lines(CaptureOutput(nmCase.argv, &nmExit, ChildErrors::Discarded));
  const std::size_t importSymbols = std::count_if(symbols.begin(), symbols.end(), [](const std::string& line) {
    return line.find(" I __imp_") != std::string::npos;
  });
  if (nmExit != 0) {
    std::fprintf(stderr, "import_bench: %s exited with %d\n", Joined(nmCase.argv).c_str(), nmExit);
    return 2;
  }
  std::printf("  (%s prints %zu lines, %zu of them __imp_ symbols)\n", FileName(nm).c_str(), symbols.size(),
              importSymbols);

  const Stats listTime = Summarise(listCase.seconds), nmTime = Summarise(nmCase.seconds);
  const Stats listRss = Summarise(listCase.peakRssKb), nmRss = Summarise(nmCase.peakRssKb);
  std::vector<Figure> figures;
  figures.push_back(AtMostRatio("quarv-decls --list / nm, wall time (median)", listTime, nmTime, 0.10,
                                Extremes::Least));
  figures.push_back({"quarv-decls --list / nm, peak RSS (median)", Format("%.2fx", listRss.median / nmRss.median), "-",
                     2, Format("%.0f KB", listRss.median) + " / " + Format("%.0f KB", nmRss.median)});
  return PrintFigures(figures) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--runs N] [--warmup N] [--decls EXE] [--library ARCHIVE] [--nm EXE]\n", argv[0]);
    return 2;
  }
  const std::string decls = FindDeclsToMeasure("import_bench", options.declsExe);
  if (decls.empty()) return 2;
  const std::string nm = FindProgramToMeasure("import_bench", options.nm);
  if (nm.empty() || !LibraryToMeasureIsThere("import_bench", options.library)) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return Measure(options, decls, nm);
}
