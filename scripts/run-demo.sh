#!/usr/bin/env bash
# Starts the till against the loopback stand-in backend with its demo company.
set -euo pipefail
bin="$1"
data="${TUVANE_DEMO_DIR:-$PWD/build/demo}"
mkdir -p "$data"
export LOCALAPPDATA="$data"

backend_pid=""
card_pid=""
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    [ -n "$card_pid" ] && kill "$card_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The loopback card service, which the demo company's card settings point at.
card_args=()
if [ -x "$bin/tuvane-card-sim" ]; then
    "$bin/tuvane-card-sim" --port "${TUVANE_CARD_SIM_PORT:-8787}" > "$data/card-sim.log" 2>&1 &
    card_pid=$!
    for _ in $(seq 50); do
        if line=$(grep -m1 '^listening on ' "$data/card-sim.log" 2>/dev/null); then
            card_url="${line#listening on }"
            card_args=(--card-service "${card_url%% and *}")
            break
        fi
        sleep 0.1
    done
fi

if [ -x "$bin/tuvane-dev-backend" ]; then
    "$bin/tuvane-dev-backend" --demo --data "$data/backend.json" "${card_args[@]}" > "$data/backend.log" 2>&1 &
    backend_pid=$!
    for _ in $(seq 50); do
        if line=$(grep -m1 '^listening on ' "$data/backend.log" 2>/dev/null); then
            export TUVANE_BACKEND_URL="${line#listening on }"
            break
        fi
        sleep 0.1
    done
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: running under xvfb-run."
    exec xvfb-run -a "$bin/tuvane"
fi
"$bin/tuvane"
