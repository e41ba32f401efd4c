#!/usr/bin/env bash
# Lists every archive of mingw-w64's lib folder with QUARV_DECLS --list and
# holds what it prints against the names of the archive's .idata$6 entries as
# OBJDUMP -s shows them (a 2-byte hint, then the name up to its NUL), sorted
# and without repeats. An archive of no named import lists nothing.
#
#   import_libraries_listed.sh QUARV_DECLS OBJDUMP LIB_FOLDER
#
# Prints one line per archive that differs, with what differs, and how many
# archives were compared; exits 1 when one differs.
set -euo pipefail
export LC_ALL=C
[ $# = 3 ] || { echo "usage: import_libraries_listed.sh QUARV_DECLS OBJDUMP LIB_FOLDER" >&2; exit 2; }
quarv_decls=$1
objdump=$2
folder=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The names of the .idata$6 sections in OBJDUMP -s output, one per line.
idata6_names() {
  awk '
    function hex(pair) { return index("0123456789abcdef", substr(pair, 1, 1)) * 16 - 16 + \
                                index("0123456789abcdef", substr(pair, 2, 1)) - 1 }
    function flush(   i, name) {
      if (n > 2) {
        name = ""
        for (i = 2; i < n && bytes[i] != 0; i++) name = name sprintf("%c", bytes[i])
        if (name != "") print name
      }
      n = 0
      inside = 0
    }
    /^Contents of section / { flush(); inside = 1; next }
    inside && /^ [0-9a-f]+ / {
      # The hex words come before the text column, which always holds a dot
      # where a name ends, so a word of hex digits is never the text.
      for (f = 2; f <= 5 && $f ~ /^[0-9a-f]+$/; f++)
        for (k = 1; k < length($f); k += 2) bytes[n++] = hex(substr($f, k, 2))
      next
    }
    { flush() }
    END { flush() }'
}

compared=0
differ=0
for library in "$folder"/lib*.a; do
  # objdump fails on an archive that holds no .idata$6: then none is expected.
  { "$objdump" -s -j '.idata$6' "$library" 2>/dev/null || true; } | idata6_names | sort -u >"$work/expected"
  "$quarv_decls" --list "$library" >"$work/listed" 2>"$work/said" || true
  compared=$((compared + 1))
  if ! cmp -s "$work/expected" "$work/listed"; then
    differ=$((differ + 1))
    echo "${library##*/}: --list differs from its .idata\$6 names ($(wc -l <"$work/expected") expected," \
      "$(wc -l <"$work/listed") listed): $(diff "$work/expected" "$work/listed" | head -n 5 | tr '\n' ' ')" \
      "$(head -c 300 "$work/said")"
  fi
done
echo "$compared archives of $folder compared with their .idata\$6 names, $differ differ"
[ "$compared" -gt 0 ] && [ "$differ" = 0 ]
