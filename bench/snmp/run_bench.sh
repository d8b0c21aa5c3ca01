#!/usr/bin/env bash
# GET throughput of the agent's SNMP layer (the test agent with its stub objects) against
# Debian's snmpd serving the same kind of object (sysDescr.0, a static string), measured in one
# run with the same raw-UDP client, 1 and 16 requests in flight. Prints the rates and ratios.
# Usage: [ROUNDS=3] bench/snmp/run_bench.sh [requests-per-run]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench-snmp}
TOTAL=${1:-30000}
ROUNDS=${ROUNDS:-3}

if ! command -v /usr/sbin/snmpd >/dev/null 2>&1; then
  apt-get install -y snmpd
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKAVRIX_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" --target snmp_test_agent snmpgetload -j4 >/dev/null

TMP=$(mktemp -d)
AGENT_PID=
SNMPD_PID=
cleanup() {
  [ -n "$AGENT_PID" ] && kill "$AGENT_PID" 2>/dev/null || true
  [ -n "$SNMPD_PID" ] && kill "$SNMPD_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT
export SNMP_PERSISTENT_DIR=$TMP SNMPCONFPATH=$TMP MIBDIRS=$TMP MIBS=

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
OUR_PORT=$(free_port)
SNMPD_PORT=$(free_port)

"$BUILD/tests/snmp/snmp_test_agent" --port "$OUR_PORT" --state "$TMP/state" --rows 10000 > "$TMP/agent.out" 2>&1 &
AGENT_PID=$!

cat > "$TMP/snmpd.conf" <<CONF
rocommunity public 127.0.0.1
sysDescr KAVRIX+ 2.2.0
sysContact np
CONF
/usr/sbin/snmpd -f -Lf "$TMP/snmpd.log" -C -c "$TMP/snmpd.conf" -p "$TMP/snmpd.pid" "udp:127.0.0.1:$SNMPD_PORT" &
SNMPD_PID=$!

wait_up() {
  for _ in $(seq 1 100); do
    if snmpget -v2c -c public -t 1 -r 0 "127.0.0.1:$1" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "agent on port $1 did not answer" >&2
  exit 1
}
wait_up "$OUR_PORT"
wait_up "$SNMPD_PORT"

LOAD="$BUILD/bench/snmp/snmpgetload"
rate() { # port oid inflight
  "$LOAD" 127.0.0.1 "$1" public "$2" "$TOTAL" "$3" | sed -n 's/.*rate=\([0-9]*\).*/\1/p'
}
# Warm-up.
"$LOAD" 127.0.0.1 "$OUR_PORT" public 1.3.6.1.2.1.1.1.0 2000 4 >/dev/null
"$LOAD" 127.0.0.1 "$SNMPD_PORT" public 1.3.6.1.2.1.1.1.0 2000 4 >/dev/null

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "requests per run: $TOTAL, rounds: $ROUNDS (medians; the three targets interleaved per round)"
for inflight in 1 16; do
  ours=""; stub=""; theirs=""
  for _ in $(seq 1 "$ROUNDS"); do
    ours="$ours $(rate "$OUR_PORT" 1.3.6.1.2.1.1.1.0 "$inflight")"
    theirs="$theirs $(rate "$SNMPD_PORT" 1.3.6.1.2.1.1.1.0 "$inflight")"
    stub="$stub $(rate "$OUR_PORT" 1.3.6.1.4.1.52814.8.1.1.6.0 "$inflight")"
  done
  o=$(echo "$ours" | median); s=$(echo "$stub" | median); t=$(echo "$theirs" | median)
  ratio=$(awk -v a="$o" -v b="$t" 'BEGIN { printf "%.2f", a / b }')
  echo "in flight $inflight: agent sysDescr.0 $o/s [$ours ], agent stub OCTET STRING $s/s, snmpd sysDescr.0 $t/s [$theirs ], ratio $ratio"
done

start=$(date +%s.%N)
rows=$(snmpbulkwalk -v2c -c public -Cr25 -t 5 -r 0 "127.0.0.1:$OUR_PORT" 1.3.6.1.4.1.52814.8.9.1 | wc -l)
end=$(date +%s.%N)
echo "snmpbulkwalk of the 10000-row stub table: $rows lines in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s"
