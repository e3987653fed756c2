#!/usr/bin/env bash
# Sets up, builds the library and the demonstration alone (./test.sh builds
# the rest), and starts it among the sample scores.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh --target try
echo "Sample scores: $(cd scores && ls *.txt | sed 's/\.txt$//' | tr '\n' ' ')"
cd scores
exec ../build/try
