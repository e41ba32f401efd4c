/*
 * Reroutes the test program's calls to a system function and copies out what a file dialog call
 * was given. A hook looks up the function's address, overwrites the import table entries that hold
 * it, and undoes this by the same search when destroyed. Only the running program file's own table
 * is touched, so calls made inside other libraries still reach the system.
 */
#include "import_hook.h"

#include <cstring>

namespace {

// Swaps every entry of the program's import address table that holds `from`.
int SwapImports(void* from, void* to) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;
  int swapped = 0;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name != 0;
       ++library) {
    // The loader has put resolved addresses here, so the function is found by address, not by
    // name; a zero entry ends the table.
    for (auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk); entry->u1.Function != 0;
         ++entry) {
      if (reinterpret_cast<void*>(entry->u1.Function) != from) continue;
      DWORD protection = 0;
      // The table may lie in read-only memory, where the write would fault; the page's earlier
      // protection returns right after it.
      VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &protection);
      entry->u1.Function = reinterpret_cast<ULONG_PTR>(to);
      VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, protection, &protection);
      ++swapped;
    }
  }
  return swapped;
}

std::string FilterText(const char* filter) {
  if (filter == nullptr) return "";
  // Stops at the first of two NULs in a row and keeps both: "*.dll" and two NULs stop at 5 and
  // give 7 bytes.
  const char* end = filter;
  while (*end != '\0' || *(end + 1) != '\0') ++end;
  return std::string(filter, static_cast<std::size_t>(end - filter) + 2);
}

}  // namespace

ImportHook::ImportHook(const char* library, const char* function, void* replacement) : replacement(replacement) {
  original = reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(library), function));
  // While one hook lives, a second on the same function finds no entry with the system's address
  // and keeps `replaced` at 0.
  if (original != nullptr) replaced = SwapImports(original, replacement);
}

ImportHook::~ImportHook() {
  if (replaced > 0) SwapImports(replacement, original);
}

FileDialogSettings CopyFileDialogSettings(const OPENFILENAMEA& settings) {
  FileDialogSettings copy;
  copy.lStructSize = settings.lStructSize;
  copy.hwndOwner = settings.hwndOwner;
  copy.filter = FilterText(settings.lpstrFilter);
  copy.nFilterIndex = settings.nFilterIndex;
  copy.file = settings.lpstrFile != nullptr ? settings.lpstrFile : "";
  copy.nMaxFile = settings.nMaxFile;
  // Null and "" both copy as "", so this flag keeps them apart.
  copy.hasInitialDir = settings.lpstrInitialDir != nullptr;
  copy.initialDir = copy.hasInitialDir ? settings.lpstrInitialDir : "";
  copy.title = settings.lpstrTitle != nullptr ? settings.lpstrTitle : "";
  copy.flags = settings.Flags;
  // The result is zero only when each of these fields is zero.
  copy.otherFields = reinterpret_cast<ULONG_PTR>(settings.hInstance) |
                     reinterpret_cast<ULONG_PTR>(settings.lpstrCustomFilter) | settings.nMaxCustFilter |
                     reinterpret_cast<ULONG_PTR>(settings.lpstrFileTitle) | settings.nMaxFileTitle |
                     settings.nFileOffset | settings.nFileExtension |
                     reinterpret_cast<ULONG_PTR>(settings.lpstrDefExt) | static_cast<ULONG_PTR>(settings.lCustData) |
                     reinterpret_cast<ULONG_PTR>(settings.lpfnHook) |
                     reinterpret_cast<ULONG_PTR>(settings.lpTemplateName);
  copy.currentDirectory = CurrentDirectory();
  return copy;
}

std::string CurrentDirectory() {
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  return folder;
}
