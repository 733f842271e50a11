#!/usr/bin/env bash
# Builds Korva and starts it. The operator windows are not built yet; this
# builds the logic and the simulated saw and says so.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
echo "Korva's logic and simulated saw are built in build/. The operator windows come next."
