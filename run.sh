#!/usr/bin/env bash
# Sets up, builds, and starts the demonstration among the sample scores.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh
echo "Sample scores: $(cd scores && ls *.txt | sed 's/\.txt$//' | tr '\n' ' ')"
cd scores
exec ../build/try
