// How long a long export list takes to appear, measured on a real display:
// from the open dialog's return to the window showing every row, row 0
// selected and the fields filled, against the bare fill of the same names into
// a list box of the same kind with its redrawing held off. The two run
// interleaved in one process, so both meet the same machine.
//
//   window_bench [--runs N] [--visible-rows N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export_reader.h"
#include "main_window.h"
#include "program_flow.h"

namespace {

constexpr double RatioGoal = 2.0;
// The main window's list: the first row of its control table.
const ControlDescriptor& ListDescriptor = MainWindowControls[0];

double Seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Handles whatever is queued, so that each measurement starts from a quiet
// window and ends with everything painted.
void Settle() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void PaintNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

// A plain visible window with one list box of the main window's kind and size.
struct BareList {
  HWND frame;
  HWND list;
};

BareList OpenBareList() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = "QuarvBenchBareList";
  RegisterClassA(&windowClass);
  BareList bare{};
  bare.frame = CreateWindowExA(0, windowClass.lpszClassName, "bare fill", MainWindowStyle, 0, 0, 506, 346, nullptr,
                               nullptr, windowClass.hInstance, nullptr);
  bare.list = CreateWindowExA(ListDescriptor.extendedStyle, ListDescriptor.className, "", ListDescriptor.style,
                              ListDescriptor.x, ListDescriptor.y, ListDescriptor.width, ListDescriptor.height,
                              bare.frame, nullptr, windowClass.hInstance, nullptr);
  SendMessageA(bare.list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  Settle();
  return bare;
}

void CloseBareList(BareList& bare) {
  DestroyWindow(bare.frame);
  UnregisterClassA("QuarvBenchBareList", GetModuleHandleA(nullptr));
  Settle();
}

void InsertAll(HWND list, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
}

// The baseline: the names already in memory, appended with redrawing held
// off, then the list drawn once.
double BareHeldOffFill(const std::vector<std::string>& names) {
  BareList bare = OpenBareList();
  const double start = Seconds();
  SendMessageA(bare.list, WM_SETREDRAW, FALSE, 0);
  InsertAll(bare.list, names);
  SendMessageA(bare.list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(bare.list, nullptr, TRUE);
  PaintNow(bare.frame);
  const double elapsed = Seconds() - start;
  CloseBareList(bare);
  return elapsed;
}

// For information: rows appended one by one to a visible list, each drawn.
double VisibleRowByRowFill(const std::vector<std::string>& names) {
  BareList bare = OpenBareList();
  const double start = Seconds();
  for (const std::string& name : names) {
    SendMessageA(bare.list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    PaintNow(bare.frame);
  }
  const double elapsed = Seconds() - start;
  CloseBareList(bare);
  return elapsed;
}

struct ProgramLoad {
  double seconds;
  bool complete;  // every row there, row 0 selected, fields filled
};

// What the program does between the open dialog's return and the loop: the
// existence check, the reading of the names, the list, the table, row 0 and
// the prefix, then the window painted.
ProgramLoad ProgramStartUp(const std::string& libraryPath, std::size_t expectedRows) {
  MainWindow window;
  OpenMainWindow(window);
  Settle();
  DeclarationTable table;
  const double start = Seconds();
  const bool exists = PathExists(libraryPath);
  if (exists) LoadLibraryRows(window, table, libraryPath);
  PaintNow(window.window);
  const double elapsed = Seconds() - start;
  const bool complete = exists && RowCount(window) == static_cast<int>(expectedRows) && SelectedRow(window) == 0 &&
                        !FieldText(window, NameField).empty() && FieldText(window, InputsField) == "Int1%,Int2%" &&
                        !FieldText(window, PrefixField).empty();
  CloseMainWindow(window);
  Settle();
  return ProgramLoad{elapsed, complete};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

struct Figure {
  std::string label;
  double ratio;
  bool met;
};

Figure MeasureLibrary(const char* label, const std::string& libraryPath, int runs) {
  const std::vector<std::string> names = ReadExportNames(libraryPath);
  std::printf("%s: %s, %zu named exports, %d interleaved runs each after one warm-up run (wall time):\n", label,
              libraryPath.c_str(), names.size(), runs);
  if (names.empty()) {
    std::printf("  the library has no names: cannot measure\n");
    return Figure{label, 0, false};
  }
  BareHeldOffFill(names);
  ProgramStartUp(libraryPath, names.size());
  std::vector<double> bare, program;
  bool complete = true;
  for (int run = 0; run < runs; ++run) {
    bare.push_back(BareHeldOffFill(names));
    const ProgramLoad load = ProgramStartUp(libraryPath, names.size());
    program.push_back(load.seconds);
    complete = complete && load.complete;
  }
  std::printf("  bare held-off fill                 median %9.3f ms   min %9.3f ms\n", Median(bare) * 1e3,
              Minimum(bare) * 1e3);
  std::printf("  program: dialog return to shown    median %9.3f ms   min %9.3f ms%s\n\n", Median(program) * 1e3,
              Minimum(program) * 1e3, complete ? "" : "   (INCOMPLETE: rows, selection or fields missing)");
  const double ratio = Median(program) / Median(bare);
  return Figure{label, ratio, complete && ratio <= RatioGoal};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  int visibleRows = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--visible-rows") == 0) visibleRows = std::max(0, std::atoi(argv[i + 1]));
  }

  std::vector<Figure> figures;
  figures.push_back(MeasureLibrary("65,000 names", QUARV_BENCH_NAMES_DLL, runs));
  figures.push_back(MeasureLibrary("1,363 names", QUARV_BENCH_NAMES1363_DLL, runs * 3));

  if (visibleRows > 0) {
    std::vector<std::string> rows = ReadExportNames(QUARV_BENCH_NAMES_DLL);
    rows.resize(std::min<std::size_t>(rows.size(), static_cast<std::size_t>(visibleRows)));
    const double rowByRow = VisibleRowByRowFill(rows);
    std::printf("For information: %zu rows appended to a visible list one by one: %.3f s (%.2f ms a row)\n\n",
                rows.size(), rowByRow, rows.empty() ? 0.0 : rowByRow * 1e3 / static_cast<double>(rows.size()));
  }

  std::printf("  figure                                              value  goal      result\n");
  bool allMet = true;
  for (const Figure& figure : figures) {
    std::printf("  program / bare held-off fill, %-20s %6.2fx  <= %.2fx  %s\n", figure.label.c_str(), figure.ratio,
                RatioGoal, figure.met ? "met" : "NOT met");
    allMet = allMet && figure.met;
  }
  return allMet ? 0 : 1;
}
