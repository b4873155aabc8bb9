#!/usr/bin/env bash
# Starts the till against the loopback stand-in backend with its demo company.
set -euo pipefail
bin="$1"
data="${TUVANE_DEMO_DIR:-$PWD/build/demo}"
mkdir -p "$data"
export LOCALAPPDATA="$data"

backend_pid=""
printer_pid=""
card_pid=""
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    [ -n "$printer_pid" ] && kill "$printer_pid" 2>/dev/null || true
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

# A loopback receipt printer on the printer port: Settings > Hardware > Reload finds it, and each
# job it prints is written out as text (printer.log) and as a picture (printer/job-NNN.png).
printer_address="${TUVANE_DEMO_PRINTER:-127.0.0.9}"
if [ -x "$bin/tuvane-printer-sim" ]; then
    "$bin/tuvane-printer-sim" --address "$printer_address" --port 9100 --png "$data/printer" \
        > "$data/printer.log" 2>&1 &
    printer_pid=$!
    export TUVANE_PRINTER_SUBNET="${printer_address%.*}"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: running under xvfb-run."
    # Not exec: the stand-ins are stopped when the till closes.
    xvfb-run -a "$bin/tuvane"
    exit
fi
"$bin/tuvane"
