#!/usr/bin/env bash
# Reads the same headers with every libclang installed in LLVM's folders
# (/usr/lib/llvm-N/lib/libclang-N.so.1), each named by LIBCLANG_PATH, and
# fails unless every one writes the same bytes: the declarations, and what
# is said on standard error. The header tests' fixtures must come out as
# committed; windows.h with Wine's user32, kernel32 and gdi32 (with and
# without --c-names) as the first libclang writes it.
#
#   same_from_every_libclang.sh QUARV_DECLS FIXTURES SAMPLE_FOLDER WINE_FOLDER
#
# Prints one line per libclang and case that differs, with the difference,
# and one line per libclang compared; exits 1 when one differs.
set -euo pipefail
export LC_ALL=C
[ $# = 4 ] || { echo "usage: same_from_every_libclang.sh QUARV_DECLS FIXTURES SAMPLE_FOLDER WINE_FOLDER" >&2; exit 2; }
quarv_decls=$1
fixtures=$2
sample=$3
wine=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

libclangs=()
for library in /usr/lib/llvm-*/lib/libclang-*.so.1; do
  [ -e "$library" ] && libclangs+=("$library")
done
# Newest last, as sort -V orders llvm-9 before llvm-13.
mapfile -t libclangs < <(printf '%s\n' "${libclangs[@]}" | sort -V)
if [ ${#libclangs[@]} -lt 2 ]; then
  echo "fewer than two libclangs in /usr/lib/llvm-*/lib to compare (scripts/install-deps installs five)" >&2
  exit 1
fi

# One case per line: name|header|library|fixture (or none)|options.
cases=(
  "typed|$fixtures/typed.h|$sample/Typed.dll|Typed.decls|"
  "macros|$fixtures/macros.h|$sample/Macros.dll|Macros.decls|"
  "macros-unicode|$fixtures/macros.h|$sample/Macros.dll|Macros-unicode.decls|-D UNICODE"
  "macros-c-names|$fixtures/macros.h|$sample/Macros.dll|Macros-c-names.decls|--c-names"
)
printf '#include <windows.h>\n' >"$work/windows-api.h"
for dll in user32 kernel32 gdi32; do
  cases+=("$dll|$work/windows-api.h|$wine/$dll.dll|none|")
  cases+=("$dll-c-names|$work/windows-api.h|$wine/$dll.dll|none|--c-names")
done

failed=0
first=""
for library in "${libclangs[@]}"; do
  out=$work/$(basename "$library")
  mkdir "$out"
  for row in "${cases[@]}"; do
    IFS='|' read -r name header dll fixture options <<<"$row"
    folder=$out/$name
    mkdir "$folder"
    # The header and the library in the folder the run is in, so that what
    # is said names them alike for every libclang.
    cp "$header" "$folder/"
    cp "$dll" "$folder/"
    # shellcheck disable=SC2086 # the options are words
    if ! (cd "$folder" && LIBCLANG_PATH=$library "$quarv_decls" --header "$(basename "$header")" $options -o - \
          "$(basename "$dll")" >declarations 2>said); then
      echo "$library, $name: quarv-decls failed:" >&2
      cat "$folder/said" >&2
      failed=1
      continue
    fi
    if [ "$fixture" != none ] && ! cmp -s "$fixtures/$fixture" "$folder/declarations"; then
      echo "$library, $name: the declarations differ from $fixture:" >&2
      diff "$fixtures/$fixture" "$folder/declarations" | head -20 >&2 || true
      failed=1
    fi
    if [ -n "$first" ]; then
      for written in declarations said; do
        if ! cmp -s "$first/$name/$written" "$folder/$written"; then
          echo "$library, $name: $written differs from what $(basename "$first") writes:" >&2
          diff "$first/$name/$written" "$folder/$written" | head -20 >&2 || true
          failed=1
        fi
      done
    fi
  done
  echo "$library: ${#cases[@]} cases read"
  [ -n "$first" ] || first=$out
done
exit $failed
