// The real quarv-decls executable where runs meet what else goes on: eight
// updates of one file started at once, and a run ended by a signal while it
// writes a large file over an earlier one.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"
#include "wine.h"

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string WithRun(std::string text, int run) {
  const std::string mark = "@RUN@";
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), std::to_string(run));
  return text;
}

// Updates that meet on one file take turns: of eight runs started at once,
// each adding the sample's exports with a prefix of its own, the first to
// have the file adds them all and says so; every later one finds the file it
// left up to date and says nothing. No lock or temporary file stays.
TEST(CliProcess, UpdatesAtOnceTakeTurns) {
  constexpr int Runs = 8;
  ScratchDirectory scratch;
  scratch.Write("MyLib.decls", std::string(".lib \"MyLib.dll\"\r\n"));
  std::string lines, report;
  for (const char* name : {"AddNumbers", "GetVersion", "Scale"}) {
    lines += std::string("P@RUN@_") + name + "%(Int1%,Int2%):\"" + name + "\"\r\n";
    report += std::string("quarv-decls: MyLib.decls: added P@RUN@_") + name + "%(Int1%,Int2%):\"" + name + "\"\n";
  }
  const std::string after = ".lib \"MyLib.dll\"\r\n" + lines;

  std::vector<StartedCommand> started(Runs);
  for (int run = 1; run <= Runs; ++run) {
    CommandStart start;
    start.words = {QuarvDecls(),   "--update", "MyLib.decls", "--add-new", "--prefix", WithRun("P@RUN@_", run),
                   SampleLibrary()};
    start.workingFolder = scratch.path.string();
    StartCommand(started[run - 1], start);
  }
  std::vector<int> reporting;
  std::vector<std::string> reports(Runs + 1);
  for (int run = 1; run <= Runs; ++run) {
    const CommandRun result = FinishCommand(started[run - 1]);
    ASSERT_TRUE(result.started) << "run " << run << ": " << result.startFailure;
    reports[run] = TextOf(result.err);
    EXPECT_TRUE(!result.timedOut && result.endingSignal == 0 && result.exitCode == 0)
        << "run " << run << ": expected exit code 0, got " << result.Ending() << " (" << Shown(reports[run]) << ")";
    if (!reports[run].empty()) reporting.push_back(run);
  }
  std::string said;
  for (int run : reporting) said += "run " + std::to_string(run) + " said " + Shown(reports[run]) + "\n";
  ASSERT_EQ(reporting.size(), 1u) << "expected one run to report, got " << reporting.size() << ":\n" << said;
  const int first = reporting[0];
  EXPECT_TRUE(reports[first] == WithRun(report, first))
      << "run " << first << ": standard error: expected " << Shown(WithRun(report, first)) << ", got "
      << Shown(reports[first]);
  // The file that run left, which every later run found up to date.
  const std::string got = ReadFileBytes(scratch.path / "MyLib.decls");
  EXPECT_TRUE(got == WithRun(after, first))
      << "MyLib.decls: expected bytes " << Shown(WithRun(after, first)) << ", got " << Shown(got);
  EXPECT_EQ(NamesIn(scratch.path), std::vector<std::string>{"MyLib.decls"})
      << "the folder holds " << Listed(NamesIn(scratch.path));
}

// Ended while it writes a large file over an earlier one: the file is whole,
// old or new, and no new file stays beside it (but after SIGKILL, which no
// process can catch). The signal is sent once the new file shows beside the
// target, or at once if the run is over by then. Under Wine, SIGINT is
// Ctrl+C; SIGTERM, SIGQUIT and SIGHUP end a Windows program there as
// TerminateProcess does, which none can catch.
struct Ending {
  const char* name;  // as kill -s takes it
  int number;        // the POSIX signal
};

class EndedWhileWriting : public ::testing::Test {
 public:
  explicit EndedWhileWriting(Ending ending) : ending_(ending) {}

  void TestBody() override {
#ifdef _WIN32
    if (!RunningUnderWine()) GTEST_SKIP() << "only under Wine: the signal comes from a Unix shell beside Wine";
#endif
    // Many long export names: writing their declarations takes a while.
    std::vector<std::string> names;
    for (int i = 0; i < 30000; ++i) {
      std::string name = "Export" + std::to_string(i);
      name.resize(2000, 'x');
      names.push_back(name);
    }
    WriteFileBytes(scratch_.path / "Big.dll", BuildPeImageWithNames(names).bytes);
    const CommandRun whole = RunQuarvDecls({"-o", "new.decls", "Big.dll"}, scratch_.path);
    ASSERT_TRUE(whole.exitCode == 0 && whole.endingSignal == 0)
        << "the run without a signal: " << whole.Ending() << ", standard error " << Shown(whole.err);
    const std::string oldBytes = ".lib \"Big.dll\"\r\nBigOld%(Int1%,Int2%):\"Old\"\r\n";
    const std::string newBytes = ReadFileBytes(scratch_.path / "new.decls");
    fs::create_directory(scratch_.path / "out");
    WriteFileBytes(scratch_.path / "out" / "Big.decls", oldBytes);

    bool signalled = false;
    const std::string status = Interrupted(signalled);
    if (HasFatalFailure()) return;
    const std::string left = ReadFileBytes(scratch_.path / "out" / "Big.decls");
    const char* which = left == oldBytes ? "old" : left == newBytes ? "new" : nullptr;
    EXPECT_NE(which, nullptr) << "out/Big.decls is neither the old file nor the new one: " << left.size() << " bytes";
    std::vector<std::string> others;
    for (const std::string& name : NamesIn(scratch_.path / "out"))
      if (name != "Big.decls") others.push_back(name);
    if (ending_.number != SIGKILL_NUMBER) {
      EXPECT_TRUE(others.empty()) << "left beside the file: " << Listed(others);
    }
    std::cout << "signal " << ending_.name
              << " sent while the new file was being written: " << (signalled ? "yes" : "no") << "; " << status
              << "; the file is the " << (which ? which : "?") << " one; left beside it: " << Listed(others)
              << std::endl;
  }

 private:
  static constexpr int SIGKILL_NUMBER = 9;

  // Runs quarv-decls -o out/Big.decls Big.dll and ends it with the signal;
  // checks how it ended (whole, or by the signal) and says how.
  std::string Interrupted(bool& signalled) {
#ifdef _WIN32
    // A Unix shell beside Wine sends the signal to Wine's process of
    // quarv-decls, and gives its exit status: Ctrl+C ends the program with
    // STATUS_CONTROL_C_EXIT, whose low byte Unix sees, SIGKILL as the
    // shell says a signal ended a process.
    CommandStart start;
    start.words = {"/bin/bash",  QUARV_SUPPORT_DIR "/signal_while_writing.sh",
                   ending_.name, "out",
                   QUARV_WINE,   QUARV_DECLS_EXE,
                   "-o",         "out/Big.decls",
                   "Big.dll"};
    start.workingFolder = scratch_.path.string();
    start.limitMilliseconds = 100000;
    const CommandRun run = RunUnixCommand(start);
    EXPECT_TRUE(run.started && !run.timedOut) << run.Ending() << ", standard error " << Shown(run.err);
    signalled = run.out.find("writing: yes") != std::string::npos;
    const long signalStatus = ending_.number == 2 ? (0xC000013AL & 0xFF) : 128 + ending_.number;
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == signalStatus)
        << "exit status " << run.exitCode << ", expected 0 or " << signalStatus << "; standard error "
        << Shown(run.err);
    return "exit status " + std::to_string(run.exitCode);
#else
    StartedCommand program;
    CommandStart start;
    start.words = {QuarvDecls(), "-o", "out/Big.decls", "Big.dll"};
    start.workingFolder = scratch_.path.string();
    start.limitMilliseconds = 100000;
    StartCommand(program, start);
    if (!program.run.started) {
      ADD_FAILURE() << program.run.startFailure;
      return "";
    }
    // Up to 30 s for the new file to show, while the process has not ended
    // (waited for without taking its ending away).
    for (int i = 0; i < 3000 && !signalled; ++i) {
      for (const std::string& name : NamesIn(scratch_.path / "out"))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) signalled = true;
      if (signalled) break;
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        break;
      usleep(10000);
    }
    SignalCommand(program, ending_.number);
    const CommandRun run = FinishCommand(program);
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE((run.endingSignal == 0 && run.exitCode == 0) || run.endingSignal == ending_.number)
        << run.Ending() << ", expected exit code 0 or the end by signal " << ending_.number << "; standard error "
        << Shown(run.err);
    return run.Ending();
#endif
  }

  Ending ending_;
  ScratchDirectory scratch_;
};

[[maybe_unused]] const bool Registered = [] {
#ifdef _WIN32
  const std::vector<Ending> endings = {{"INT", 2}, {"KILL", 9}};
#else
  const std::vector<Ending> endings = {
      {"TERM", SIGTERM}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"HUP", SIGHUP}, {"KILL", SIGKILL}};
#endif
  for (const Ending& ending : endings) {
    const std::string name = std::string("EndedBySIG") + ending.name + "WhileWritingLeavesAWholeFile";
    ::testing::RegisterTest("CliProcess", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [ending]() -> ::testing::Test* { return new EndedWhileWriting(ending); });
  }
  return true;
}();

}  // namespace
