#!/bin/sh
# under_file_size_limit.sh BLOCKS COMMAND...
# Runs COMMAND with a file size limit of BLOCKS blocks of 512 bytes, which
# it passes on across exec, and the signal for a write past the limit
# ignored: such a write then fails (EFBIG) as it does on a disk that fills up.
trap '' XFSZ
ulimit -f "$1"
shift
exec "$@"
