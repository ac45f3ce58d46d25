#!/usr/bin/env bash
# The main road against a local platform server: a CA made for this run, the server on
# 127.0.0.1, a resource folder whose venlark.cfg points at it and whose sdk.cfg trusts its CA
# and picks the quick-login channel, then the example host loads the library and walks Init,
# Login, SetGameInfo, Pay, a game event and Logout before it quits. Last comes what the server
# received. A broken road, a game event that did not arrive, or a value the server issued
# showing in the clear, exits non-zero.
#
# Usage: scripts/demo.sh [build folder]
# Another tree (an installed SDK) is named by VENLARK_SERVER, VENLARK_HOST, VENLARK_LIBRARY and
# VENLARK_RESOURCES (the folder "resources" of the localised strings).
set -euo pipefail
build=${1:-build}
server=${VENLARK_SERVER:-$build/tests/venlark_platform_server}
host=${VENLARK_HOST:-$build/examples/venlark_example_host}
library=${VENLARK_LIBRARY:-$build/libvenlark_sdk_base.so}
resources=${VENLARK_RESOURCES:-$(dirname "$0")/../resources}
for f in "$server" "$host" "$library"; do
  [ -e "$f" ] || { echo "missing $f: build first (make demo builds what it needs)" >&2; exit 1; }
done

demo=$(mktemp -d "${TMPDIR:-/tmp}/venlark-demo-XXXXXX")
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
cleanup() {
  stop_server
  rm -rf "$demo"
}
trap cleanup EXIT

"$server" "$demo" >"$demo/server.out" 2>"$demo/server.err" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -f "$demo/server.env" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$demo/server.err" >&2; echo "the platform server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$demo/server.env" ] || { echo "the platform server did not start in time" >&2; exit 1; }
# shellcheck disable=SC1091
. "$demo/server.env"

# The resource folder holds the configuration files and the localised strings.
res="$demo/game"
mkdir -p "$res" "$demo/data"
cp -r "$resources" "$res/resources"
cat > "$res/prop.cfg" <<CFG
App_ID=demo
CFG
cat > "$res/venlark.cfg" <<CFG
initUrl=$BASE_URL/init
serviceId=100
channelId=200
deviceGroupId=300
localeId=11
channelName=demo
vpid=1
initStatisticsUrl=$BASE_URL/statistics/upload
CFG
cat > "$res/sdk.cfg" <<CFG
channel_sdk_name=channel_quick_login
PlatformInterfaceVersion=1
EnableProtocolPrompt=0
CaFile=$CA_FILE
EnvelopeDesKey=$DES_KEY
EnvelopeMasterKey=$MASTER_KEY
CFG

echo "== configuration ($res)"
for f in venlark.cfg sdk.cfg prop.cfg; do
  echo "-- $f"
  cat "$res/$f"
done
options="{\"resourcePath\":\"$res\",\"persistentDataPath\":\"$demo/data\",\"PackageName\":\"com.example.demo\"}"
rc=0
"$host" "$library" "$options" 15 | tee "$demo/host.out" || rc=$?
stop_server
cat "$demo/server.out"

# The game event (log id 10) reached the server with a statistics upload.
if grep -q "statistics page .*log ids.* 10:" "$demo/server.out"; then
  echo "== the game event (log id 10) arrived at the server"
else
  echo "the game event (log id 10) did not arrive at the server" >&2
  rc=1
fi

# What the server issued never shows in the clear, in the library's lines or the host's.
for secret in "$TOKEN" "$SESSION_ID" "$DEVICE_ID"; do
  if grep -qF -- "$secret" "$demo/host.out"; then
    echo "a value the server issued shows in the clear: $(grep -F -- "$secret" "$demo/host.out" | head -3)" >&2
    rc=1
  fi
done
echo "== database"
ls -l "$demo/data"
exit "$rc"
