#!/bin/bash
# end_while_writing.sh QUARV_DECLS MAKE_LIBRARY WORKDIR SIGNAL [EMULATOR]
# Ends quarv-decls with SIGNAL while it writes a large declarations file over
# an earlier one, and checks what is left, whenever the signal came: the file
# is the old one or the new one, whole, and no new file is left beside it
# (only SIGKILL, which no process can catch, may leave one). The signal is
# sent once the new file shows beside the target, or at once if the run is
# over by then. EMULATOR (wine) runs QUARV_DECLS and MAKE_LIBRARY, in the
# same process (it execs the program).
set -eu
exe=$1 make_library=$2 workdir=$3 signal=$4 emulator=${5:-}
rm -rf "$workdir"
mkdir -p "$workdir/out"
cd "$workdir"
fail() { echo "end_while_writing $signal: $*" >&2; exit 1; }

$emulator "$make_library" Big.dll 30000 2000
$emulator "$exe" -o new.decls Big.dll || fail "the run without a signal failed"
printf '.lib "Big.dll"\r\nBigOld%%(Int1%%,Int2%%):"Old"\r\n' >old.decls
cp old.decls out/Big.decls

# With job control the run keeps SIGINT, which a shell otherwise ignores in
# what it starts in the background.
set -m
$emulator "$exe" -o out/Big.decls Big.dll &
pid=$!
writing=no
for _ in $(seq 3000); do
  if ls out | grep -q '\.new$'; then writing=yes; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -s "$signal" "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
set +m

signal_status=$((128 + $(kill -l "$signal")))
# Under Wine, SIGINT is Ctrl+C: the program ends with STATUS_CONTROL_C_EXIT,
# whose low byte Unix sees.
if [ -n "$emulator" ] && [ "$signal" = INT ]; then signal_status=$((0xC000013A & 0xFF)); fi
[ "$status" = 0 ] || [ "$status" = "$signal_status" ] ||
  fail "exit status $status, expected 0 or $signal_status"
if cmp -s out/Big.decls old.decls; then
  left=old
elif cmp -s out/Big.decls new.decls; then
  left=new
else
  fail "out/Big.decls is neither the old file nor the new one: $(wc -c <out/Big.decls) bytes"
fi
others=$(ls out | grep -v '^Big\.decls$' || true)
if [ -n "$others" ] && [ "$signal" != KILL ]; then fail "left beside the file: $others"; fi
echo "signal $signal sent while the new file was being written: $writing; exit status $status; the file is the $left one${others:+; left beside it: $others}"
cd /
rm -rf "$workdir"
