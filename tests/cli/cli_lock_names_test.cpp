// Two updates of one file take turns by whatever path each names it: while
// this test holds the file's update lock by its plain full path, the real
// quarv-decls --update given another path of the same file waits for that
// very lock (natively its flock request waits on the file, as /proc/locks
// shows; on Windows it has the held mutex open), and once the lock is let go
// it works on what the file holds then. One test per other path
// (CliLockNames.NAME).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "file_replacer.h"
#include "scratch_directory.h"
#include "update_lock.h"

#ifdef _WIN32
#include <windows.h>

#include "windows_path.h"
#include "wine.h"
#else
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;

struct OtherPath {
  const char* name;
  // Another path of `file` (a full path); empty when there is none here,
  // with why in `whyNot`.
  std::string (*of)(const fs::path& file, const ScratchDirectory& elsewhere, std::string& whyNot);
};

#ifdef _WIN32

// Wine's drive Z: shows the Unix folder that its drive C: is.
std::string ThroughDriveZ(const fs::path& file, const ScratchDirectory&, std::string& whyNot) {
  if (!RunningUnderWine()) {
    whyNot = "only Wine has a drive Z: that shows drive C:'s folder";
    return "";
  }
  const std::string unixPath = UnixPathOf(WindowsPath(file.string()));
  if (unixPath.empty()) whyNot = "no Unix path for " + file.string();
  return unixPath.empty() ? "" : WineDrivePath(unixPath);
}

std::string WithTheLongPathPrefix(const fs::path& file, const ScratchDirectory&, std::string&) {
  return "\\\\?\\" + WindowsPath(file.string());
}

const std::vector<OtherPath> OtherPaths = {{"ThroughDriveZ", ThroughDriveZ},
                                           {"WithTheLongPathPrefix", WithTheLongPathPrefix}};

using CompareObjects = BOOL(WINAPI*)(HANDLE, HANDLE);

// CompareObjectHandles, which Windows has since Windows 10; null before.
CompareObjects CompareObjectHandlesCall() {
  return reinterpret_cast<CompareObjects>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"),
                                                                                 "CompareObjectHandles")));
}

// Whether `program` has the mutex of `lock` open: a handle of its own to the
// very object, which it opens only to wait for it. Its handles are small
// multiples of 4.
bool AsksForTheLock(const StartedCommand& program, const UpdateLock& lock) {
  static const CompareObjects compare = CompareObjectHandlesCall();
  for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(program.process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      continue;
    const bool same = compare(copy, static_cast<HANDLE>(lock.mutex)) != FALSE;
    CloseHandle(copy);
    if (same) return true;
  }
  return false;
}

bool HasEnded(const StartedCommand& program) { return WaitForSingleObject(program.process, 0) == WAIT_OBJECT_0; }

std::string WhyNotHere() {
  return CompareObjectHandlesCall() == nullptr ? "this Windows cannot compare handles (CompareObjectHandles)" : "";
}

#else

std::string ThroughALinkToItsFolder(const fs::path& file, const ScratchDirectory& elsewhere, std::string&) {
  fs::create_directory_symlink(file.parent_path(), elsewhere.path / "through");
  return (elsewhere.path / "through" / file.filename()).string();
}

const std::vector<OtherPath> OtherPaths = {{"ThroughALinkToItsFolder", ThroughALinkToItsFolder}};

// Whether `program`'s flock request waits on the file `lock` holds:
// /proc/locks lists a waiting request as "N: -> FLOCK ADVISORY WRITE PID
// MAJOR:MINOR:INODE 0 EOF".
bool AsksForTheLock(const StartedCommand& program, const UpdateLock& lock) {
  struct stat locked {};
  if (fstat(lock.descriptor, &locked) != 0) return false;
  // Appended rather than prepended: GCC 12 warns, wrongly, on the insert.
  const std::string file = std::string(":").append(std::to_string(locked.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, access, pid, where;
    words >> number >> arrow >> kind >> advisory >> access >> pid >> where;
    if (arrow == "->" && kind == "FLOCK" && pid == std::to_string(program.pid) && where.ends_with(file)) return true;
  }
  return false;
}

// Whether it has ended, its end left for FinishCommand to take.
bool HasEnded(const StartedCommand& program) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

std::string WhyNotHere() { return fs::exists("/proc/locks") ? "" : "no /proc/locks to show a waiting request"; }

#endif

// Asks until `program` waits for the lock, or has ended, within its time
// limit; whether it waits.
bool WaitsForTheLock(const StartedCommand& program, const UpdateLock& lock) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(program.start.limitMilliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (AsksForTheLock(program, lock)) return true;
    if (HasEnded(program)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Declared(const std::string& prefix) {
  std::string text = ".lib \"MyLib.dll\"\r\n";
  for (const char* name : {"AddNumbers", "GetVersion", "Scale"})
    text += prefix + name + "%(Int1%,Int2%):\"" + name + "\"\r\n";
  return text;
}

class LockByAnotherPath : public ::testing::Test {
 public:
  explicit LockByAnotherPath(OtherPath other) : other_(other) {}

  void TestBody() override {
    const std::string whyNotHere = WhyNotHere();
    if (!whyNotHere.empty()) GTEST_SKIP() << whyNotHere;
    const fs::path file = scratch_.path / "MyLib.decls";
    WriteFileBytes(file, std::string(".lib \"MyLib.dll\"\r\n"));
    std::string whyNot;
    const std::string otherPath = other_.of(file, elsewhere_, whyNot);
    if (otherPath.empty()) GTEST_SKIP() << whyNot;

    UpdateLock lock = TakeUpdateLock(file.string());
    ASSERT_TRUE(lock.held) << "this test cannot lock " << file << ": " << lock.reason;
    StartedCommand program;
    CommandStart start;
    start.words = {QuarvDecls(), "--update", otherPath, "--add-new", "--prefix", "Run_", SampleLibrary()};
    start.workingFolder = scratch_.path.string();
    StartCommand(program, start);
    const bool waited = program.run.started && WaitsForTheLock(program, lock);
    // What an update that held the lock would have left: the exports added,
    // the file replaced.
    const std::string left = Declared("Held_");
    const FileWriteResult replaced = ReplaceFileWhole(file.string(), left);
    ReleaseUpdateLock(lock);
    const CommandRun run = FinishCommand(program);

    ASSERT_TRUE(run.started) << run.startFailure;
    EXPECT_TRUE(waited) << "quarv-decls --update " << otherPath << " did not wait for the lock held by " << file << ": "
                        << run.Ending() << ", standard error " << Shown(TextOf(run.err));
    ASSERT_TRUE(replaced.written) << "the test's own replacement: " << replaced.reason;
    // It found the file up to date, as the lock left it.
    EXPECT_TRUE(!run.timedOut && run.endingSignal == 0 && run.exitCode == 0 && run.err.empty())
        << "expected exit code 0 and nothing said, got " << run.Ending() << " and " << Shown(TextOf(run.err));
    const std::string got = ReadFileBytes(file);
    EXPECT_TRUE(got == left) << "MyLib.decls: expected " << Shown(left) << ", got " << Shown(got);
    EXPECT_EQ(NamesIn(scratch_.path), std::vector<std::string>{"MyLib.decls"})
        << "the folder holds " << Listed(NamesIn(scratch_.path));
  }

 private:
  OtherPath other_;
  ScratchDirectory scratch_, elsewhere_;
};

[[maybe_unused]] const bool Registered = [] {
  for (const OtherPath& other : OtherPaths) {
    ::testing::RegisterTest("CliLockNames", (std::string("UpdateWaitsForTheLock") + other.name).c_str(), nullptr,
                            nullptr, __FILE__, __LINE__,
                            [other]() -> ::testing::Test* { return new LockByAnotherPath(other); });
  }
  return true;
}();

}  // namespace
