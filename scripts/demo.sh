#!/usr/bin/env bash
# Runs the example host against the built library.
set -euo pipefail
build=${1:-build}
"$build/examples/venlark_example_host" "$build/libvenlark_sdk_base.so" '{}'
