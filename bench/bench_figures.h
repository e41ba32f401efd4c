// What the benchmarks print: a summary of timed samples, and the table of
// figures against their goals.
#pragma once

#include <string>
#include <vector>

struct Stats {
  double median = 0;
  double min = 0;
  double max = 0;
};

Stats Summarise(std::vector<double> samples);

struct Figure {
  std::string name;
  std::string value;
  std::string goal;
  int met;  // 1 met, 0 not met, -1 skipped, 2 shown for information
  std::string note;
};

// `value` through a printf format.
std::string Format(const char* format, double value);

// Which samples a ratio figure's note holds against each other beside the
// medians: the least (of times) or the greatest (of memory).
enum class Extremes { Least, Greatest };

// A figure of `measured`'s median over `against`'s, met when it is at most
// `goal`, noting the same ratio of their `extremes`: "1.18x  <= 1.30x ...
// min/min 1.15x".
Figure AtMostRatio(const std::string& name, const Stats& measured, const Stats& against, double goal,
                   Extremes extremes);
// The same, met when it is at least `goal`, of times: "11.5x  >= 5x ...
// min/min 12.33x".
Figure AtLeastRatio(const std::string& name, const Stats& measured, const Stats& against, double goal);

// Prints a measured process's line: its median and least wall time and its
// peak memory, its label padded to `width`.
struct ProcessCase;
void PrintProcess(int width, const ProcessCase& process);
// The same line of a label and its time and memory summaries.
void PrintProcessLine(int width, const std::string& label, const Stats& time, const Stats& rss);

// Prints the table of figures; whether every goal is met.
bool PrintFigures(const std::vector<Figure>& figures);
