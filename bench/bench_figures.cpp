/*
 * Reduces timed samples to least, greatest and median, turns pairs of such summaries into pass or
 * fail ratios, and prints both. A ratio is judged on the medians, while the note beside it shows
 * the extremes for comparison and never affects the result. PrintFigures gives back the overall
 * verdict.
 */
#include "bench_figures.h"

#include "bench_process.h"

#include <algorithm>
#include <cstdio>

// Takes a copy, so sorting leaves the caller's samples in the order they were run. There must be
// at least one sample: front, back and the median index all read one.
Stats Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  Stats s;
  s.min = samples.front();
  s.max = samples.back();
  // An even count averages the middle two: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
  s.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return s;
}

std::string Format(const char* format, double value) {
  // A text longer than 63 characters is cut to fit.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

Figure AtMostRatio(const std::string& name, const Stats& measured, const Stats& against, double goal,
                   Extremes extremes) {
  const double ratio = measured.median / against.median;
  const std::string note = extremes == Extremes::Least ? Format("min/min %.2fx", measured.min / against.min)
                                                       : Format("max/max %.2fx", measured.max / against.max);
  // The unrounded ratio is compared, so 1.304 against a goal of 1.30 prints as 1.30x and is still
  // not met.
  return {name, Format("%.2fx", ratio), Format("<= %.2fx", goal), ratio <= goal, note};
}

Figure AtLeastRatio(const std::string& name, const Stats& measured, const Stats& against, double goal) {
  const double ratio = measured.median / against.median;
  return {name, Format("%.1fx", ratio), Format(">= %.0fx", goal), ratio >= goal,
          Format("min/min %.2fx", measured.min / against.min)};
}

bool PrintFigures(const std::vector<Figure>& figures) {
  // The names in one column, as wide as the longest.
  int width = 44;
  for (const Figure& f : figures) width = std::max(width, static_cast<int>(f.name.size()));
  std::printf("\n  %-*s %9s  %-9s %s\n", width, "figure", "value", "goal", "result");
  bool allMet = true;
  for (const Figure& f : figures) {
    const char* result = f.met == 1 ? "met" : f.met == 0 ? "NOT met" : f.met == 2 ? "shown" : "skipped";
    // Only 0 clears the verdict: skipped and shown figures leave it as it was.
    if (f.met == 0) allMet = false;
    std::printf("  %-*s %9s  %-9s %s%s%s\n", width, f.name.c_str(), f.value.c_str(), f.goal.c_str(), result,
                f.note.empty() ? "" : "  -- ", f.note.c_str());
  }
  return allMet;
}

void PrintProcessLine(int width, const std::string& label, const Stats& time, const Stats& rss) {
  std::printf("  %-*s median %7.1f ms  min %7.1f ms   peak RSS median %7.0f KB  max %7.0f KB\n", width, label.c_str(),
              time.median * 1e3, time.min * 1e3, rss.median, rss.max);
}

void PrintProcess(int width, const ProcessCase& process) {
  PrintProcessLine(width, process.label, Summarise(process.seconds), Summarise(process.peakRssKb));
}
