#!/usr/bin/env bash
# The whole start-up against a local platform server: a CA made for this run, the server on
# 127.0.0.1, a venlark.cfg whose initUrl points at it and an sdk.cfg that trusts its CA, then
# the example host loads the library, starts it, waits for the INIT result and quits.
set -euo pipefail
build=${1:-build}
server="$build/tests/venlark_platform_server"
host="$build/examples/venlark_example_host"
library="$build/libvenlark_sdk_base.so"
for f in "$server" "$host" "$library"; do
  [ -e "$f" ] || { echo "missing $f: build first (make build)" >&2; exit 1; }
done

demo=$(mktemp -d "${TMPDIR:-/tmp}/venlark-demo-XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap cleanup EXIT

"$server" "$demo" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -f "$demo/server.env" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the platform server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$demo/server.env" ] || { echo "the platform server did not start in time" >&2; exit 1; }
# shellcheck disable=SC1091
. "$demo/server.env"

# The resource folder holds the configuration files and the localised strings.
res="$demo/game"
mkdir -p "$res" "$demo/data"
cp -r "$(dirname "$0")/../tests/fixtures/locale/resources" "$res/"
: > "$res/prop.cfg"
cat > "$res/venlark.cfg" <<CFG
initUrl=$BASE_URL/init
serviceId=100
channelId=200
deviceGroupId=300
localeId=1
channelName=demo
vpid=1
initStatisticsUrl=$BASE_URL/statistics/upload
CFG
cat > "$res/sdk.cfg" <<CFG
PlatformInterfaceVersion=2
EnableProtocolPrompt=0
CaFile=$CA_FILE
EnvelopeDesKey=$DES_KEY
EnvelopeMasterKey=$MASTER_KEY
CFG

echo "== configuration ($res)"
for f in venlark.cfg sdk.cfg; do
  echo "-- $f"
  cat "$res/$f"
done
echo "== start-up"
options="{\"resourcePath\":\"$res\",\"persistentDataPath\":\"$demo/data\",\"PackageName\":\"com.example.demo\"}"
"$host" "$library" "$options" 15
echo "== database"
ls -l "$demo/data"
