#!/usr/bin/env bash
# scripts/lint finds each pitfall however the statement is wrapped, passes clean code, and fails
# where it has nothing to check instead of passing.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
samples=$root/tests/scripts/lint
failures=0
fail() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}

out=$(bash "$root/scripts/lint" "$samples/flagged.cpp.sample")
status=$?
[ "$status" -eq 1 ] || fail "flagged sample: exit status $status, expected 1"
lines=$(echo "$out" | grep -oE 'flagged\.cpp\.sample:[0-9]+' | cut -d: -f2 | tr '\n' ' ')
[ "$lines" = "4 9 17 24 29 " ] || fail "flagged sample: reported lines '$lines', expected '4 9 17 24 29 '"

out=$(bash "$root/scripts/lint" "$samples/clean.cpp.sample")
status=$?
[ "$status" -eq 0 ] || fail "clean sample: exit status $status, output: $out"

outside=$(mktemp -d)
trap 'rm -rf "$outside"' EXIT
mkdir "$outside/scripts"
cp "$root/scripts/lint" "$outside/scripts/lint"
bash "$outside/scripts/lint" >/dev/null 2>&1
status=$?
[ "$status" -ne 0 ] || fail "outside a checkout: passed"

[ "$failures" -eq 0 ] && echo "lint checks passed"
exit "$failures"
