#!/usr/bin/env bash
# The main job: installs what is missing, builds, then starts the desktop
# program. With --cli it instead unpacks a sample texture and packs the
# picture back with the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default

if [ "${1:-}" = "--cli" ]; then
  sample_dir=build/sample
  mkdir -p "$sample_dir"
  scripts/make-sample-texture.sh "$sample_dir/sample.tex"
  build/default/blokconv unpack "$sample_dir/sample.tex"
  build/default/blokconv pack "$sample_dir/sample.tex\$7\$-2.bmp"
  echo "Unpacked and packed $sample_dir/sample.tex"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY (for example start 'Xvfb :99 &' and export DISPLAY=:99)," >&2
  echo "or run 'scripts/run.sh --cli' for the command-line sample." >&2
  exit 1
fi
exec build/default/ui/blokpack
