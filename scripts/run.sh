#!/usr/bin/env bash
# The main job: installs what is missing, builds, then unpacks a sample
# texture and packs the picture back with the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
sample_dir=build/sample
mkdir -p "$sample_dir"
scripts/make-sample-texture.sh "$sample_dir/sample.tex"
build/default/blokconv unpack "$sample_dir/sample.tex"
build/default/blokconv pack "$sample_dir/sample.tex\$7\$-2.bmp"
echo "Unpacked and packed $sample_dir/sample.tex"
