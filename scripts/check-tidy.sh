#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every library source in BUILD_DIR's compile
# database, in parallel; exits non-zero on any finding. Further arguments, if any, are regular
# expressions that narrow the run to the sources they match. Tests, benchmarks and examples
# are not checked. BUILD_DIR must be configured without the forced precompiled header, which
# clang cannot read.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [FILE_REGEX...]}" && pwd)
shift
[ -f "$build/compile_commands.json" ] || {
  echo "no compile_commands.json in $build" >&2
  exit 2
}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)

# A source built into two libraries has two entries; checking it once is enough.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - "$root" "$build/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, os, re, sys
root, source, target = sys.argv[1:]
product = re.compile(r"(core|tools|net|info|account|view|channels|entry|platform)/")
seen = {}
for entry in json.load(open(source)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if product.match(path):
        seen.setdefault(path, entry)
json.dump(list(seen.values()), open(target, "w"))
print(f"clang-tidy: {len(seen)} sources", file=sys.stderr)
PY

# The runner always colours its output and prints each file's command and clang's count of
# suppressed warnings: the findings alone are kept, in plain text.
"$runner" -clang-tidy-binary "$tidy" -p "$db" -j "$(nproc)" -quiet "$@" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' |
  { grep -Ev '^([^ ]*clang-tidy(-[0-9]+)? .* -p=|[0-9]+ warnings? generated\.$)' || true; }
