#!/usr/bin/env bash
# The month test's day-by-day run at a larger size: the same generator and the same checks at each
# day's end, for as many days as asked. It needs the test build (ASan), so it is run by hand or by
# `make month-bench`, never in CI. Prints one line of figures per seed. Every message is kept (the
# test runner stops printing after 2000 otherwise), so that a failure's journal of steps is in the log.
#   TUVANE_MONTH_DAYS (30), TUVANE_MONTH_SALES (per till and day, 4), SEEDS ("1"), BUILD (build/test)
#   TUVANE_MONTH_STEPS=1 prints every step as it is taken (the log then grows with the days).
#   TUVANE_MONTH_LOG_RULES="tuvane.sync.debug=true;..." adds the application's own debug lines.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/test}
days=${TUVANE_MONTH_DAYS:-30}
sales=${TUVANE_MONTH_SALES:-4}
appdata=$(mktemp -d)
trap 'rm -rf "$appdata"' EXIT
status=0
for seed in ${SEEDS:-1}; do
    log="$appdata/month_$seed.log"
    start=$(date +%s)
    env QT_QPA_PLATFORM=offscreen TUVANE_LOOPBACK_ONLY=1 TZ=${TZ:-Africa/Johannesburg} \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        TUVANE_BIN_DIR="$PWD/$build/bin" LOCALAPPDATA="$appdata" QTEST_FUNCTION_TIMEOUT=86400000 \
        TUVANE_MONTH_DAYS="$days" TUVANE_MONTH_SALES="$sales" TUVANE_MONTH_SEED="$seed" \
        "$build/bin/test_month_books" -maxwarnings 0 theBooksCloseEachDay >"$log" 2>&1
    rc=$?
    wall=$(( $(date +%s) - start ))
    if [ $rc -eq 0 ]; then
        printf 'month seed %s: %s days x 2 tills x %s sales, books closed every day, %d s\n' "$seed" "$days" "$sales" "$wall"
    else
        status=1
        printf 'month seed %s: %s days x 2 tills x %s sales, FAILED after %d s: %s\n' "$seed" "$days" "$sales" "$wall" \
            "$(grep -m1 -E 'FAIL!|Received signal|ERROR: AddressSanitizer' "$log" | cut -c1-300)"
        cp "$log" "/tmp/month_books_seed_$seed.log" && echo "  log: /tmp/month_books_seed_$seed.log"
    fi
done
exit $status
