#!/usr/bin/env bash
# GET throughput of a dynamic current-value object (the dynamic table, commands 46 and 38 on the
# small station model of the tests) beside a static Integer32 leaf of the same agent, measured in
# one run with the same raw-UDP client, 1 and 16 requests in flight. Prints the rates and ratios.
# Usage: [ROUNDS=3] bench/mib/run_bench.sh [requests-per-run]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench-mib}
TOTAL=${1:-20000}
ROUNDS=${ROUNDS:-3}

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKAVRIX_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" --target dynamic_mib_agent snmpgetload -j4 >/dev/null

TMP=$(mktemp -d)
AGENT_PID=
cleanup() {
  [ -n "$AGENT_PID" ] && kill "$AGENT_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT
export SNMP_PERSISTENT_DIR=$TMP SNMPCONFPATH=$TMP MIBDIRS=$TMP MIBS=

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$BUILD/bench/mib/dynamic_mib_agent" --port "$PORT" --state "$TMP/state" > "$TMP/agent.out" 2>&1 &
AGENT_PID=$!

STATIC=1.3.6.1.4.1.52814.8.9.1.0
# Current value of parameter 1 (INT32) of block (5, 1) of station 7.
DYNAMIC=1.3.6.1.4.1.52814.8.4.1.5.1.2.1.2.7.0
for _ in $(seq 1 100); do
  if snmpget -v2c -c public -t 1 -r 0 "127.0.0.1:$PORT" "$DYNAMIC" >/dev/null 2>&1; then break; fi
  sleep 0.1
done
snmpget -v2c -c public -On "127.0.0.1:$PORT" "$STATIC" "$DYNAMIC"

LOAD="$BUILD/bench/snmp/snmpgetload"
rate() { # oid inflight
  "$LOAD" 127.0.0.1 "$PORT" public "$1" "$TOTAL" "$2" | sed -n 's/.*rate=\([0-9]*\).*/\1/p'
}
"$LOAD" 127.0.0.1 "$PORT" public "$STATIC" 2000 4 >/dev/null
"$LOAD" 127.0.0.1 "$PORT" public "$DYNAMIC" 2000 4 >/dev/null

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "requests per run: $TOTAL, rounds: $ROUNDS (medians; the two objects interleaved per round)"
for inflight in 1 16; do
  dyn=""; sta=""
  for _ in $(seq 1 "$ROUNDS"); do
    sta="$sta $(rate "$STATIC" "$inflight")"
    dyn="$dyn $(rate "$DYNAMIC" "$inflight")"
  done
  d=$(echo "$dyn" | median); s=$(echo "$sta" | median)
  ratio=$(awk -v a="$d" -v b="$s" 'BEGIN { printf "%.2f", a / b }')
  echo "in flight $inflight: dynamic current value $d/s [$dyn ], static leaf $s/s [$sta ], dynamic/static $ratio"
done
