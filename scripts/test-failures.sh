#!/usr/bin/env bash
# After a red test run: each failed test with its failed checks, or the last lines it printed when it
# crashed or timed out, so that the end of a long log says what failed even when its middle is cut.
set -uo pipefail
log="${1:-build/test}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "No test log at $log"; exit 0; }
echo
echo "==== What failed ===="
awk '
    function flush(status,   i, n) {
        if (status != "Passed") {
            print "---- " name " (" status ")"
            if (fails != "") {
                printf "%s", fails
            } else {
                n = count < 25 ? count : 25
                for (i = count - n + 1; i <= count; i++) print tail[i % 25]
            }
        }
        fails = ""; count = 0; after = 0
    }
    / Testing: / { name = $NF; fails = ""; count = 0; after = 0; next }
    /^Test Passed\./ { flush("Passed"); next }
    /^Test Failed\./ || /^Test time out/ || /^Test Timeout/ { flush($0); next }
    /^(QDEBUG|QINFO|QWARN)/ { next }
    /^(FAIL!|QFATAL)/ || /ERROR: (AddressSanitizer|LeakSanitizer)/ || /runtime error:/ { after = 5 }
    after > 0 { fails = fails $0 "\n"; after-- }
    { count++; tail[count % 25] = $0 }
' "$log" | head -n 200
exit 0
