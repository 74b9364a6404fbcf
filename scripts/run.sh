#!/usr/bin/env bash
# The main job: installs what is missing, builds, then starts the desktop
# program. With --cli, or where there is no display to show it on, it instead
# unpacks a sample texture and packs the picture back with the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default

run_cli_sample() {
  sample_dir=build/sample
  mkdir -p "$sample_dir"
  scripts/make-sample-texture.sh "$sample_dir/sample.tex"
  build/default/blokconv unpack "$sample_dir/sample.tex"
  build/default/blokconv pack "$sample_dir/sample.tex\$7\$-2.bmp"
  echo "Unpacked and packed $sample_dir/sample.tex"
}

if [ "${1:-}" = "--cli" ]; then
  run_cli_sample
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): running the command-line sample instead." >&2
  echo "To see the desktop program, run this on a desktop, or start 'Xvfb :99 &' and export DISPLAY=:99." >&2
  run_cli_sample
  exit 0
fi
exec build/default/ui/blokpack
