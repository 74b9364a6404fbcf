#!/usr/bin/env bash
# Configures and builds one preset (default: "default") without running its
# tests; `cmake --workflow --preset NAME` does the same and then tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
