/*
 * Runs the command line in this process with two files in the current directory as its output
 * streams, then rewinds and reads them back into the result. The files are closed before they are
 * removed, because Windows does not remove a file that is still open this way.
 */
#include "cli_run.h"

#include <cstdio>

#include "cli.h"

namespace fs = std::filesystem;

std::string ReadStream(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, n);
  return text;
}

CliRun RunCli(const std::vector<std::string>& args) {
  const fs::path outPath = fs::current_path() / "cli-stdout.txt";
  const fs::path errPath = fs::current_path() / "cli-stderr.txt";
  std::FILE* out = std::fopen(outPath.string().c_str(), "w+b");
  std::FILE* err = std::fopen(errPath.string().c_str(), "w+b");
  CliRun run;
  // When either file cannot be opened nothing runs, and exitCode keeps its -1.
  if (out && err) {
    run.exitCode = RunQuarvDecls(args, out, err);
    run.out = ReadStream(out);
    run.err = ReadStream(err);
  }
  if (out) std::fclose(out);
  if (err) std::fclose(err);
  fs::remove(outPath);
  fs::remove(errPath);
  return run;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string line = "quarv-decls";
  for (const std::string& arg : args) line += " " + arg;
  return line;
}
