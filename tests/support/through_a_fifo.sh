#!/bin/sh
# through_a_fifo.sh FILE COMMAND...
# Runs COMMAND with one argument more: a FIFO in the current folder that a
# shell's cat of FILE feeds, as a library given as `<(cat FILE)` is. Exits
# with COMMAND's status. Nothing is left waiting: a cat that COMMAND never
# read from is given a reader once COMMAND has ended, and ends too.
set -u
file=$1
shift
rm -f library.fifo
mkfifo library.fifo || exit 125
cat "$file" >library.fifo &
feeder=$!
"$@" library.fifo
status=$?
# Opening a FIFO for reading and writing waits for no writer; the cat it
# frees finds no reader left and ends.
exec 3<>library.fifo
exec 3<&-
wait "$feeder"
exit "$status"
