// The export reader on a library that is no regular file: a pipe, which is
// read whole, and a device, read up to the reader's limit.
#include "export_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "export_read_checks.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"
#include "wine.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// Writes `bytes` into the FIFO at `path`, from a thread of its own, for a
// reader in this process. Every wait is bounded, so that a reader that never
// comes, or stops reading, fails the test instead of hanging it.
void FeedFifo(const std::string& path, const Bytes& bytes) {
  // A reader that closes early is a write that fails (EPIPE), not a signal
  // that ends the test program.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  const auto millisecondsLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  // Without a reader yet, a non-blocking open fails (ENXIO) and is tried again.
  int descriptor = -1;
  while ((descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         millisecondsLeft() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (descriptor < 0) {
    // A reader that comes later still must not wait for a writer for ever:
    // one that opens for reading and writing waits for no one, and leaves.
    close(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    return;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    pollfd ready{descriptor, POLLOUT, 0};
    if (poll(&ready, 1, millisecondsLeft()) <= 0) break;
    const ssize_t got = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    written += static_cast<std::size_t>(got);
  }
  close(descriptor);
}

// A library given as a pipe (a FIFO, or `<(cat x.dll)`) is read whole and then
// walked as the same bytes in a file are; what it gives that is no image
// says that it came from a pipe.
TEST(ExportReader, ReadsALibraryGivenAsAPipeWhole) {
  // More than a pipe holds at once, so that it comes in many reads.
  const Names manyNames = VariedNames(5000);
  const Bytes library = BuildPeImageWithNames(manyNames).bytes;
  PeImage cut = BuildPeImageWithNames({"Alpha"});
  cut.bytes.resize(cut.at.codeSection.rawData);
  const struct {
    const char* name;
    Bytes bytes;
    ExportReadStatus status;
    Names names;
    std::string reason;
  } rows[] = {
      {"Library", library, ExportReadStatus::Ok, manyNames, "export names read"},
      {"Nothing",
       {},
       ExportReadStatus::NotWindowsExecutable,
       {},
       "not a Windows executable file: it is a pipe or device that gave no bytes"},
      {"OneByte",
       {'M'},
       ExportReadStatus::NotWindowsExecutable,
       {},
       "not a Windows executable file: it is a pipe or device whose 1 byte does not start with MZ"},
      {"Text",
       {'h', 'e', 'l', 'l', 'o'},
       ExportReadStatus::NotWindowsExecutable,
       {},
       "not a Windows executable file: it is a pipe or device whose 5 bytes do not start with MZ"},
      // Past its MZ a pipe's bytes are walked as a file's, offsets and all.
      {"LibraryCutAfterItsHeaders",
       cut.bytes,
       ExportReadStatus::Damaged,
       {},
       "damaged: export directory at RVA 0x2000 is in no section of the file"},
  };
  ScratchDirectory scratch;
  const std::string fifo = scratch.PathFor("library.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << "mkfifo " << fifo << ": " << std::strerror(errno);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::thread writer(FeedFifo, fifo, row.bytes);
    const ExportReadResult result = ReadExportNameList(fifo);
    writer.join();
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.names, row.names);
    EXPECT_EQ(ExportReadReason(result), row.reason);
  }
}
#endif

// A device is read as a pipe is: one that gives nothing says so, and one
// that never ends is read up to the reader's limit and no further.
TEST(ExportReader, ReadsADeviceWithinTheLimit) {
#ifdef _WIN32
  const std::string empty = "NUL", endless = "Z:\\dev\\zero";
#else
  const std::string empty = "/dev/null", endless = "/dev/zero";
#endif
  const struct {
    std::string path;
    std::string reason;
  } rows[] = {
      {empty, "not a Windows executable file: it is a pipe or device that gave no bytes"},
      {endless,
       "not a Windows executable file: it is a pipe or device that gave more than 256 MiB, the most read "
       "whole from one"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
#ifdef _WIN32
    if (row.path == endless && SkipRowUnlessWine(row.path, "a Unix device on drive Z:")) continue;
#endif
    const ExportReadResult result = ReadExportNameList(row.path);
    EXPECT_EQ(result.status, ExportReadStatus::NotWindowsExecutable);
    EXPECT_TRUE(result.names.empty());
    EXPECT_EQ(ExportReadReason(result), row.reason);
  }
}

}  // namespace
