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

# An include from a higher layer fails wherever it stands in src/; one from a lower layer, or from
# anywhere in the tests, passes.
tree=$outside/tree
mkdir -p "$tree/scripts" "$tree/src/store" "$tree/src/chat" "$tree/tests/store"
cp "$root/scripts/lint" "$root/scripts/include-layers.py" "$root/scripts/qml-text-format.py" "$tree/scripts/"
printf '#include "store/ChatStore.h"\n\n#include "core/Log.h"\n#include "chat/ChatViewModel.h"\n' \
    >"$tree/src/store/Planted.cpp"
printf '#include "chat/ChatViewModel.h"\n#include "store/ChatStore.h"\n' >"$tree/src/chat/Below.cpp"
cp "$tree/src/store/Planted.cpp" "$tree/tests/store/PlantedTest.cpp"
out=$(bash "$tree/scripts/lint" "$tree/src/store/Planted.cpp" "$tree/src/chat/Below.cpp" 2>/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "upward include: exit status $status, expected 1"
echo "$out" | grep -q 'src/store/Planted\.cpp:4: store includes "chat/' || fail "upward include not reported: $out"
out=$(bash "$tree/scripts/lint" "$tree/src/chat/Below.cpp" "$tree/tests/store/PlantedTest.cpp" 2>/dev/null)
status=$?
[ "$status" -eq 0 ] || fail "downward and test includes: exit status $status, output: $out"
mkdir "$tree/src/unplaced"
out=$(bash "$tree/scripts/lint" "$tree/src/chat/Below.cpp" 2>/dev/null)
echo "$out" | grep -q 'src/unplaced: folder has no layer' || fail "a folder without a layer passed: $out"

[ "$failures" -eq 0 ] && echo "lint checks passed"
exit "$failures"
