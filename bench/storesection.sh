#!/usr/bin/env bash
# Puts a section between its marker comments into a Markdown file: replaces the one there, or
# appends it.   bench/storesection.sh FILE SECTION
set -euo pipefail
file="$1"
section="$2"
begin="$(head -n 1 "$section")"
end="$(tail -n 1 "$section")"
touch "$file"
if grep -qxF "$begin" "$file"; then
    awk -v begin="$begin" -v end="$end" -v section="$section" '
        $0 == begin { while ((getline line < section) > 0) print line; skipping = 1; next }
        skipping && $0 == end { skipping = 0; next }
        !skipping { print }' "$file" >"$file.new"
else
    { cat "$file"; [ -s "$file" ] && echo; cat "$section"; } >"$file.new"
fi
mv "$file.new" "$file"
