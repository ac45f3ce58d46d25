#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what `make format` would make of it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' |
  xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run --Werror
