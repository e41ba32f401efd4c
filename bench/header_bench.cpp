// Measures quarv-decls --header as a whole process on Wine's user32.dll with a
// one-line header that includes <windows.h>, the same with --c-names, and
// quarv-decls --check --header holding the declarations file that run writes
// against the same header, beside clang -fsyntax-only parsing the same header
// for the same target with the same include folders: the wall time and the
// peak RSS of each, the four run alternately so that all see the same
// machine state. Prints the figures
// with their goals. Exits 1 when a goal is not met, 2 on an error (a missing
// program or library, a run that fails or does not do its job).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_options.h"
#include "bench_process.h"
#include "export_reader.h"

#ifndef QUARV_BENCH_DECLS_EXE
// An empty default leaves Options::declsExe empty, and main then stops unless --decls names a
// program.
#define QUARV_BENCH_DECLS_EXE ""
#endif

namespace {

// What quarv-decls gives libclang besides the header (src/header/): the
// target, clang's builtin headers, mingw-w64's headers as the system ones and
// nothing of the machine's own.
const char* const MingwIncludeFolder = "/usr/i686-w64-mingw32/include";
const char* const HeaderText = "#include <windows.h>\n";
const char* const HeaderName = "W.h";
// What quarv-decls --header writes with that header, for --check to read.
const char* const DeclsName = "W.decls";

// Defaults for a run without arguments. ParseOptions overwrites single fields, and main resolves
// the two program names to paths before anything is measured.
struct Options {
  std::string declsExe = QUARV_BENCH_DECLS_EXE;
  std::string library = "/usr/lib/i386-linux-gnu/wine/i386-windows/user32.dll";
  std::string clang = "clang-14";
  int runs = 21;
  int warmup = 3;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  return ReadBenchOptions(argc, argv,
                          {{"--decls", &options.declsExe},
                           {"--library", &options.library},
                           {"--clang", &options.clang},
                           {"--runs", nullptr, &options.runs},
                           {"--warmup", nullptr, &options.warmup}}) &&
         options.runs > 0 && options.warmup >= 0;
}

// The folder the header is written into, and the declarations file that
// quarv-decls writes beside it; all removed when the benchmark ends.
struct ScratchHeader {
  std::string folder;
  std::string path;
  std::string declsPath;
};

bool WriteScratchHeader(ScratchHeader& scratch) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarv-header-bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  scratch.folder = pattern;
  scratch.path = scratch.folder + "/" + HeaderName;
  scratch.declsPath = scratch.folder + "/" + DeclsName;
  std::ofstream out(scratch.path);
  out << HeaderText;
  return static_cast<bool>(out.flush());
}

void RemoveScratchHeader(const ScratchHeader& scratch) {
  if (!scratch.declsPath.empty()) unlink(scratch.declsPath.c_str());
  if (!scratch.path.empty()) unlink(scratch.path.c_str());
  if (!scratch.folder.empty()) rmdir(scratch.folder.c_str());
}

// Runs the command once and keeps its figures only when record is set. A non-zero exit ends the
// benchmark even during warm-up, since the time of a failed run says nothing about the work.
bool RunOnce(ProcessCase& process, bool record) {
  const ProcessRun run = RunToDevNull(process.argv, ChildErrors::Discarded);
  if (run.exitCode != 0) {
    std::fprintf(stderr, "header_bench: %s exited with %d\n", Joined(process.argv).c_str(), run.exitCode);
    return false;
  }
  if (record) {
    process.seconds.push_back(run.seconds);
    process.peakRssKb.push_back(static_cast<double>(run.peakRssKb));
  }
  return true;
}

// How many declarations the last line of quarv-decls --check --header says
// were compared with their prototypes, and how many differ; false when it
// says neither.
bool ComparedCounts(const std::string& errors, long& compared, long& differ) {
  std::vector<std::string> lines = Lines(errors);
  if (lines.empty()) return false;
  static const std::regex summary(
      ": ([0-9]+) of [0-9]+ declarations compared with their prototypes, ([0-9]+) differ; [0-9]+ not declared there");
  std::smatch match;
  if (!std::regex_search(lines.back(), match, summary)) return false;
  compared = std::atol(match[1].str().c_str());
  differ = std::atol(match[2].str().c_str());
  return true;
}

int Measure(const Options& options, const std::string& decls, const std::string& clang, const std::string& header,
            const std::string& declsFile) {
  int exitCode = 0;
  std::string resourceDir = CaptureOutput({clang, "-print-resource-dir"}, &exitCode);
  while (!resourceDir.empty() && (resourceDir.back() == '\n' || resourceDir.back() == '\r')) resourceDir.pop_back();
  if (exitCode != 0 || resourceDir.empty()) {
    std::fprintf(stderr, "header_bench: %s -print-resource-dir gave no folder\n", clang.c_str());
    return 2;
  }

  ProcessCase declsCase{"quarv-decls --header W.h -o - " + FileName(options.library),
                        {decls, "--header", header, "-o", "-", options.library},
                        {},
                        {}};
  ProcessCase cNamesCase{"quarv-decls --header W.h --c-names -o - " + FileName(options.library),
                         {decls, "--header", header, "--c-names", "-o", "-", options.library},
                         {},
                         {}};
  ProcessCase checkCase{"quarv-decls --check " + std::string(DeclsName) + " --header W.h " + FileName(options.library),
                        {decls, "--check", declsFile, "--header", header, options.library},
                        {},
                        {}};
  ProcessCase clangCase{FileName(clang) + " -fsyntax-only W.h",
                        {clang, "-target", "i686-w64-mingw32", "-x", "c-header", "-resource-dir", resourceDir,
                         "-nostdlibinc", "-idirafter", MingwIncludeFolder, "-fsyntax-only", header},
                        {},
                        {}};

  // All must do their job: clang parse the header without an error (its
  // diagnostics shown), quarv-decls read it and type exports with it, and
  // hold the file it writes with it against its prototypes, which it passes.
  int clangExit = 0;
  CaptureOutput(clangCase.argv, &clangExit);
  if (clangExit != 0) {
    std::fprintf(stderr, "header_bench: clang does not parse the header (exit %d): %s\n", clangExit,
                 Joined(clangCase.argv).c_str());
    return 2;
  }
  int typedExit = 0, plainExit = 0;
  const std::vector<std::string> typed = Lines(CaptureOutput(declsCase.argv, &typedExit, ChildErrors::Discarded));
  const std::vector<std::string> plain = Lines(CaptureOutput({decls, "-o", "-", options.library}, &plainExit,
                                                             ChildErrors::Discarded));
  if (typedExit != 0 || plainExit != 0) {
    std::fprintf(stderr, "header_bench: quarv-decls failed (exit %d with --header, %d without): %s\n", typedExit,
                 plainExit, Joined(declsCase.argv).c_str());
    return 2;
  }
  std::size_t changed = 0;
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (i >= plain.size() || typed[i] != plain[i]) ++changed;
  if (changed == 0) {
    std::fprintf(stderr, "header_bench: quarv-decls --header writes what it writes without a header\n");
    return 2;
  }
  int writtenExit = 0;
  const std::vector<std::string> writeArgv = {decls, "--header", header, "-o", declsFile, options.library};
  CaptureOutput(writeArgv, &writtenExit, ChildErrors::Discarded);
  if (writtenExit != 0) {
    std::fprintf(stderr, "header_bench: quarv-decls failed (exit %d): %s\n", writtenExit, Joined(writeArgv).c_str());
    return 2;
  }
  int checkExit = 0;
  const std::string checkErrors = CaptureErrors(checkCase.argv, &checkExit);
  long compared = 0, differ = 0;
  if (checkExit != 0 || !ComparedCounts(checkErrors, compared, differ) || compared <= 0) {
    const std::vector<std::string> said = Lines(checkErrors);
    std::fprintf(stderr,
                 "header_bench: quarv-decls --check --header does not pass the file it wrote, comparing a positive "
                 "number of declarations with their prototypes (exit %d, last line \"%s\"): %s\n",
                 checkExit, said.empty() ? "" : said.back().c_str(), Joined(checkCase.argv).c_str());
    return 2;
  }

  const std::size_t exportCount = ReadExportNames(options.library).size();
  std::printf("Header reader benchmark\n");
  const char* libclangPath = std::getenv("LIBCLANG_PATH");
  std::printf("  libclang %s\n", libclangPath != nullptr && *libclangPath != '\0'
                                     ? ("LIBCLANG_PATH=" + std::string(libclangPath)).c_str()
                                     : "as quarv-decls finds it (LIBCLANG_PATH is not set)");
  std::printf("  header   %s: %s", header.c_str(), HeaderText);
  std::printf("  library  %s (%lld bytes, %zu named exports)\n", options.library.c_str(), FileSize(options.library),
              exportCount);
  std::printf("  quarv-decls --header writes %zu lines, %zu of them other than without --header\n", typed.size(),
              changed);
  std::printf("  quarv-decls --check --header compares %ld declarations of %s with their prototypes, %ld differ\n",
              compared, DeclsName, differ);
  int cNamesExit = 0;
  const std::size_t cNamesLines = Lines(CaptureOutput(cNamesCase.argv, &cNamesExit, ChildErrors::Discarded)).size();
  if (cNamesExit != 0 || cNamesLines <= typed.size()) {
    std::fprintf(stderr, "header_bench: quarv-decls --c-names adds no line (exit %d, %zu lines): %s\n", cNamesExit,
                 cNamesLines, Joined(cNamesCase.argv).c_str());
    return 2;
  }
  std::printf("  quarv-decls --header --c-names writes %zu lines\n", cNamesLines);
  std::printf("  commands:\n    %s\n    %s\n    %s\n    %s\n", Joined(declsCase.argv).c_str(),
              Joined(cNamesCase.argv).c_str(), Joined(checkCase.argv).c_str(), Joined(clangCase.argv).c_str());

  const auto runAll = [&](bool measured) {
    return RunOnce(declsCase, measured) && RunOnce(cNamesCase, measured) && RunOnce(checkCase, measured) &&
           RunOnce(clangCase, measured);
  };
  for (int i = 0; i < options.warmup; ++i)
    if (!runAll(false)) return 2;
  for (int i = 0; i < options.runs; ++i)
    if (!runAll(true)) return 2;

  std::printf(
      "\nWhole processes, %d runs each alternating run by run after %d warm-up runs each, standard output\n"
      "and standard error to /dev/null; wall time from spawn to exit, peak RSS from wait4:\n",
      options.runs, options.warmup);
  const Stats declsTime = Summarise(declsCase.seconds), clangTime = Summarise(clangCase.seconds);
  const Stats declsRss = Summarise(declsCase.peakRssKb), clangRss = Summarise(clangCase.peakRssKb);
  const Stats checkTime = Summarise(checkCase.seconds), checkRss = Summarise(checkCase.peakRssKb);
  const Stats cNamesTime = Summarise(cNamesCase.seconds), cNamesRss = Summarise(cNamesCase.peakRssKb);
  const int width = static_cast<int>(std::max({declsCase.label.size(), cNamesCase.label.size(), checkCase.label.size(),
                                               clangCase.label.size()}));
  PrintProcessLine(width, declsCase.label, declsTime, declsRss);
  PrintProcessLine(width, cNamesCase.label, cNamesTime, cNamesRss);
  PrintProcessLine(width, checkCase.label, checkTime, checkRss);
  PrintProcessLine(width, clangCase.label, clangTime, clangRss);
  // Linux counts a child's peak RSS from the RSS it had when spawned, which
  // is this process's: shown so that it can be seen to be small.
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  std::printf("  (a child's peak RSS counts from this benchmark's own RSS, at most %ld KB)\n", self.ru_maxrss);

  std::vector<Figure> figures;
  figures.push_back(AtMostRatio("quarv-decls / clang, wall time (median)", declsTime, clangTime, 1.30,
                                Extremes::Least));
  figures.push_back(AtMostRatio("quarv-decls / clang, peak RSS (median)", declsRss, clangRss, 1.30,
                                Extremes::Greatest));
  figures.push_back(AtMostRatio("quarv-decls --c-names / clang, wall time (median)", cNamesTime, clangTime, 1.50,
                                Extremes::Least));
  figures.push_back(AtMostRatio("quarv-decls --check --header / clang, wall time (median)", checkTime, clangTime, 1.30,
                                Extremes::Least));
  figures.push_back(AtMostRatio("quarv-decls --check --header / clang, peak RSS (median)", checkRss, clangRss, 1.30,
                                Extremes::Greatest));
  return PrintFigures(figures) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--runs N] [--warmup N] [--decls EXE] [--library DLL] [--clang EXE]\n", argv[0]);
    return 2;
  }
  const std::string decls = FindDeclsToMeasure("header_bench", options.declsExe);
  if (decls.empty()) return 2;
  const std::string clang = FindProgramToMeasure("header_bench", options.clang);
  if (clang.empty() || !LibraryToMeasureIsThere("header_bench", options.library)) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  ScratchHeader scratch;
  int result = 2;
  if (WriteScratchHeader(scratch)) {
    result = Measure(options, decls, clang, scratch.path, scratch.declsPath);
  } else {
    std::fprintf(stderr, "header_bench: cannot write the header %s into %s\n", HeaderName,
                 scratch.folder.empty() ? "a new temporary folder" : scratch.folder.c_str());
  }
  RemoveScratchHeader(scratch);
  return result;
}
