#!/usr/bin/env bash
# Fuzzes the output line step (line cutter, output filter, progress parse) and the logo's PNG
# reader, SECONDS in all, half each. Each run starts from a scratch copy of its seed corpus
# plus every kept regression; an input that crashes stays under fuzz/regressions/ (named after
# its target) and the script fails.
#   scripts/fuzz.sh [SECONDS]        (VTF_FUZZ_TREE picks another build tree)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
tree="${VTF_FUZZ_TREE:-build/fuzz}"
each=$(((seconds + 1) / 2))

cmake --preset fuzz -B "$tree" >/dev/null
cmake --build "$tree" --target output_fuzzer png_fuzzer

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p fuzz/regressions

# fuzz TARGET SEEDS: new inputs go to the scratch copy (the first folder); crashes to
# fuzz/regressions/. Every kept regression is read by both targets: any input must hold in both.
fuzz() {
  local target="$1" seeds="$2"
  mkdir -p "$scratch/$target"
  cp "$seeds"/* "$scratch/$target/"
  "$tree/fuzz/$target" -max_total_time="$each" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="fuzz/regressions/$target-" "$scratch/$target" fuzz/regressions
}

fuzz output_fuzzer fuzz/corpus
fuzz png_fuzzer fuzz/png_corpus
