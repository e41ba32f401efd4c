#!/bin/bash
# signal_while_writing.sh SIGNAL FOLDER COMMAND...
# Runs COMMAND and ends it with SIGNAL while it writes: once a new file
# (NAME.new) shows in FOLDER, or at once if COMMAND is over by then. Says
# "writing: yes" or "writing: no" on standard output and exits with
# COMMAND's exit status. For a Windows test under Wine, which can send no
# Unix signal itself; natively the tests send it themselves.
set -u
signal=$1 folder=$2
shift 2
# With job control the run keeps SIGINT, which a shell otherwise ignores in
# what it starts in the background.
set -m
"$@" &
pid=$!
writing=no
for _ in $(seq 3000); do
  if ls "$folder" | grep -q '\.new$'; then writing=yes; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -s "$signal" "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
echo "writing: $writing"
exit "$status"
