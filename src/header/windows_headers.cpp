/*
 * Picks the folder of Windows headers by looking for windows.h: a folder named by the user is the
 * final answer, found or not, and otherwise the known install folders are tried in order. The
 * result holds either a folder or a problem.
 */
#include "windows_headers.h"

#include "libclang_search.h"

namespace {

// Debian, Ubuntu and Arch; then Fedora and openSUSE.
const char* const DistributionFolders[] = {"/usr/i686-w64-mingw32/include",
                                           "/usr/i686-w64-mingw32/sys-root/mingw/include"};

bool HoldsWindowsHeaders(const std::string& folder) { return RegularFileExists(folder + "/windows.h"); }

}  // namespace

WindowsHeaders FindWindowsHeaders(const std::string& named, const std::string& root) {
  WindowsHeaders found;
  if (!named.empty()) {
    // The named folder is used as given, without `root` before it.
    if (HoldsWindowsHeaders(named))
      found.folder = named;
    else
      found.problem = "--windows-headers " + named + ": " +
                      (FolderExists(named) ? "it holds no windows.h" : "there is no such folder") +
                      ": name the folder of mingw-w64's headers for i686, the one with windows.h";
    return found;
  }
  for (const char* folder : DistributionFolders) {
    // The listed paths begin with a slash, so an empty `root` leaves them absolute.
    if (HoldsWindowsHeaders(root + folder)) {
      found.folder = root + folder;
      return found;
    }
  }
  // The message gives the paths without `root`.
  found.problem = std::string("mingw-w64's headers for 32-bit Windows are not installed (no windows.h in ") +
                  DistributionFolders[0] + " or " + DistributionFolders[1] +
                  "): install Debian's mingw-w64-i686-dev or Fedora's mingw32-headers, or name their folder with "
                  "--windows-headers DIR";
  return found;
}
