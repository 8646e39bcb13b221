#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs every test: the portable tests (plain
# and under AddressSanitizer/UBSan), the Windows tests under Wine on a private virtual display,
# a signed release and its checks, a quick run of the performance bench, a bounded fuzz run,
# and the format check.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

[ -n "${VTF_SETUP_DONE:-}" ] || scripts/setup.sh
drop_sudo "$0" "$@"

echo "== format"
find src simulator tests tools fuzz bench -name '*.cpp' -o -name '*.h' 2>/dev/null | sort |
  xargs clang-format --dry-run --Werror

for preset in host host-asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== windows (under Wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows
trap 'stop_wine "$PWD/build/windows/wineprefix"; stop_virtual_display' EXIT
start_virtual_display
ctest --preset windows

# A signed release with a throwaway certificate, the release script's refusals, and a second
# release of the same commit from another folder that must give the same program file, each made
# in a fresh clone of the commit (uncommitted changes are not in it).
echo "== release"
tests/release/release_test.sh build/windows/src/payloads/standin

# The figures are not judged here: the quick run shows that the bench programs still build,
# run, and find every result right (each log line kept, every byte through the runner, each
# extracted file equal to its payload, each program ending with exit code 0).
echo "== bench (quick run)"
bench/run.sh --quick

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz"
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
