#!/usr/bin/env bash
# scripts/check-includes against copies of the tree, each changed by one
# case: the tree as it is passes; an include the table of docs/design.md
# does not allow fails, naming the file, the line and the rule; and the
# table, changed, is what decides.
# usage: check_includes_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
check=$source_dir/scripts/check-includes
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A fresh copy of docs/design.md and src/ in $scratch/tree.
fresh_tree() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/docs"
  cp "$source_dir/docs/design.md" "$scratch/tree/docs/"
  cp -r "$source_dir/src" "$scratch/tree/src"
}

# Appends LINE to FILE of the tree and prints the line number it got.
append() {
  echo "$2" >>"$scratch/tree/$1"
  wc -l <"$scratch/tree/$1" | tr -d ' '
}

# expect CASE STATUS PATTERN: the check of the tree exits STATUS, and what
# it says matches PATTERN (an extended regular expression; empty: it says
# nothing).
expect() {
  local name=$1 status=$2 pattern=$3 said got
  said=$("$check" "$scratch/tree" 2>&1)
  got=$?
  if [ "$got" != "$status" ]; then
    echo "FAIL $name: expected exit status $status, got $got; it said: $said"
    failures=$((failures + 1))
  elif [ -z "$pattern" ] && [ -n "$said" ]; then
    echo "FAIL $name: expected nothing said, got: $said"
    failures=$((failures + 1))
  elif [ -n "$pattern" ] && ! grep -Eq -- "$pattern" <<<"$said"; then
    echo "FAIL $name: expected a line matching: $pattern"
    echo "  got: $said"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

fresh_tree
expect "the tree as it is" 0 ""

fresh_tree
line=$(append src/inspect/image_file.h '#include "decls_reader.h"')
expect "the reader includes the declarations' header" 1 \
  "^src/inspect/image_file.h:$line: includes decls_reader.h of src/decls, but docs/design.md says src/inspect includes headers of: src/files$"

fresh_tree
line=$(append src/files/write_loop.cpp '  #  include "export_reader.h"  // spaced out')
expect "the file layer includes the project's" 1 \
  "^src/files/write_loop.cpp:$line: includes export_reader.h of src/inspect, but .* src/files includes headers of: nothing of the project$"

fresh_tree
line=$(append src/cli/cli.cpp '#include "../ui/main_window.h"')
expect "quarv-decls includes the window's" 1 "^src/cli/cli.cpp:$line: includes \.\./ui/main_window.h of src/ui, "

fresh_tree
append src/files/write_loop.cpp '#include "utf8_cut.h"' >/dev/null
append src/files/write_loop.cpp '#include <windows.h>' >/dev/null
append src/files/write_loop.cpp '#include "clang-c/Index.h"' >/dev/null
append src/files/write_loop.cpp '// #include "export_reader.h" is no include' >/dev/null
expect "its own folder's, a system's and a library's headers" 0 ""

fresh_tree
cp "$scratch/tree/src/files/regular_file.h" "$scratch/tree/src/decls/regular_file.h"
expect "one header name in two folders" 1 "regular_file.h stands in src/(decls|files) and in src/(decls|files)"

fresh_tree
mkdir "$scratch/tree/src/extra"
echo '#include "cli.h"' >"$scratch/tree/src/extra/extra.cpp"
expect "a folder the table has no row for" 1 "^src/extra/extra.cpp: its folder src/extra has no row in docs/design.md$"

fresh_tree
line=$(append src/inspect/image_file.h '#include "decls_reader.h"')
sed -i 's/^| `src\/inspect` \(| [^|]* | [^|]* | \)`src\/files`/| `src\/inspect` \1`src\/files`, `src\/decls`/' "$scratch/tree/docs/design.md"
expect "the table changed to allow it" 0 ""

fresh_tree
sed -i '/^| `src\//d' "$scratch/tree/docs/design.md"
expect "a design.md without the table" 1 "has no table of folders"

[ "$failures" = 0 ] || { echo "$failures case(s) failed"; exit 1; }
