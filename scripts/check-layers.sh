#!/usr/bin/env bash
# Keeps the floors of src/: a file includes only its own floor and the floors below it, and
# nothing below components/ includes a widget. Prints each file and include that climbs, and
# fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# floor: the folders under src/ that its files may include, from the bottom up. The screens and the
# application (root routes, the connection context, the main screen) still lean on each other, and
# stand as one floor.
read -r -d '' floors <<'TABLE' || true
store:      store
config:     config
platform:   platform config store
models:     models platform config store
backend:    backend models platform config store
rules:      rules models platform config store
blocs:      blocs rules backend models platform config store
sync:       sync blocs rules backend models platform config store
output:     output blocs rules backend models platform config store
flows:      flows output sync blocs rules backend models platform config store
components: components flows output sync blocs rules backend models platform config store
screens:    screens app components flows output sync blocs rules backend models platform config store
app:        app screens components flows output sync blocs rules backend models platform config store
TABLE

# The floors that make up tuvane_core and tuvane_pdfs: no widget anywhere in them.
widget_free="store config platform models backend rules blocs sync flows output"

# Qt's widget headers, by their names in the installed QtWidgets folder (and the module itself).
qt_widgets_dir=""
for dir in /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
    [ -d "$dir" ] && qt_widgets_dir="$dir" && break
done
widget_pattern='^(QtWidgets|QtWidgets/.*)$'
if [ -n "$qt_widgets_dir" ]; then
    names=$(find "$qt_widgets_dir" -maxdepth 1 -type f -name 'Q[A-Z]*' ! -name '*.h' -printf '%f\n' | paste -sd '|')
    widget_pattern="^(QtWidgets|QtWidgets/.*|${names})$"
fi

declare -A allowed
known=""
while read -r floor folders; do
    [ -z "$floor" ] && continue
    floor=${floor%:}
    allowed[$floor]=" $folders "
    known="$known $floor"
done <<<"$floors"

failures=0
for dir in src/*/; do
    floor=$(basename "$dir")
    if [ -z "${allowed[$floor]+set}" ]; then
        echo "check-layers: src/$floor/ is on no floor: add it to the table in scripts/check-layers.sh"
        failures=$((failures + 1))
    fi
done

# Every include line of src/, as "file:line:text", walked once by awk.
table=""
for floor in $known; do
    table="$table$floor=${allowed[$floor]};"
done
report=$(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' src | sort -t: -k1,1 -k2,2n |
    awk -v table="$table" -v widget_free=" $widget_free " -v widgets="$widget_pattern" '
    BEGIN {
        n = split(table, rows, ";")
        for (i = 1; i <= n; i++) {
            if (rows[i] == "") continue
            split(rows[i], kv, "=")
            allowed[kv[1]] = kv[2]
        }
    }
    {
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        line = rest; sub(/:.*/, "", line)
        text = substr(rest, length(line) + 2)
        rel = substr(file, 5)
        floor = rel; sub(/\/.*/, "", floor)
        if (!(floor in allowed)) next
        if (match(text, /#[[:space:]]*include[[:space:]]*"[^"]+"/)) {
            target = substr(text, RSTART, RLENGTH); sub(/^[^"]*"/, "", target); sub(/"$/, "", target)
            if (index(target, "/") == 0) next
            top = target; sub(/\/.*/, "", top)
            if (!(top in allowed)) next
            if (index(allowed[floor], " " top " ") == 0)
                printf "%s:%s: %s/ includes \"%s\" from %s/, a floor above it\n", file, line, floor, target, top
        } else if (index(widget_free, " " floor " ") > 0 && match(text, /#[[:space:]]*include[[:space:]]*<[^>]+>/)) {
            target = substr(text, RSTART, RLENGTH); sub(/^[^<]*</, "", target); sub(/>$/, "", target)
            if (target ~ widgets)
                printf "%s:%s: %s/ includes the widget header <%s>; widgets live in components/ and above\n", file, line, floor, target
        }
    }')
if [ -n "$report" ]; then
    echo "$report"
    failures=$((failures + $(wc -l <<<"$report")))
fi

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) against the floors"
    exit 1
fi
echo "check-layers: every include keeps to its floor"
