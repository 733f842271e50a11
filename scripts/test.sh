#!/usr/bin/env bash
# Builds Korva and runs every test (GUI tests on the offscreen platform).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$KORVA_ROOT"
QT_QPA_PLATFORM=offscreen ctest --preset default --parallel 2
