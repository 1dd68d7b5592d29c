#!/usr/bin/env bash
# Voice between two clients whose link to the LiveKit server is slow, jittery and lossy,
# as over home Wi-Fi. The LiveKit server runs in one network namespace and the two voice
# sessions (voice_session_bench) in another; the two are joined by tap devices on two
# vde_switch instances and a wirefilter between them, which delays and drops packets in
# user space (the kernels this runs on may have no netem). A voice crosses the link
# twice: talker to server and server to listener.
#
#   bench/voice/network_bench.sh [--delay MS+JITTER] [--loss PERCENT] [--build DIR] [--loopback]
#                                [-- voice_session_bench arguments]
#
# Defaults: --delay 30+15 (30 ms, spread evenly over 15..45 ms; packets keep their
# order), --loss 2 (per cent, each way). --loopback runs the same benchmark against the
# session's LiveKit server on loopback instead, for comparison. Runs inside its own
# ci/with-services session; needs root (network namespaces). Installs what it needs
# with bench/voice/setup.sh. Not part of ./test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
delay=30+15
loss=2
build=$root/build
loopback=0
while (($# > 0)); do
  case $1 in
    --delay) delay=$2; shift 2 ;;
    --loss) loss=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --loopback) loopback=1; shift ;;
    --) shift; break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
bench=$build/bench/voice_session_bench
[[ -x $bench ]] || { echo "build $bench first (cmake --build $build --target voice_session_bench)" >&2; exit 2; }
if [[ -z "${CORVANTA_SESSION_INNER:-}" ]]; then
  "$root/bench/voice/setup.sh"
  again=(--delay "$delay" --loss "$loss" --build "$build")
  ((loopback)) && again+=(--loopback)
  exec "$root/ci/with-services" "$0" "${again[@]}" -- "$@"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes; $(nproc) cores)"
if ((loopback)); then
  echo "link: loopback"
  exec "$bench" "$@"
fi
[[ -n "${CORVANTA_LIVEKIT_SERVER:-}" ]] || { echo "no LiveKit server binary (ci/setup.d/livekit.sh)" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "network namespaces need root" >&2; exit 2; }

work=$(mktemp -d /tmp/voice-link.XXXXXX)
server_ns=voice-srv-$$
client_ns=voice-cli-$$
server_ip=10.77.0.1
client_ip=10.77.0.2
pids=()
finish() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pidfile in "$work"/*.pid; do [[ -e $pidfile ]] && kill "$(cat "$pidfile")" 2>/dev/null || true; done
  sleep 0.2
  ip netns del "$server_ns" 2>/dev/null || true
  ip netns del "$client_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

ip netns add "$server_ns"
ip netns add "$client_ns"
# One switch with a tap device in each namespace; the wire between them is the filter.
ip netns exec "$server_ns" vde_switch -t tap0 -s "$work/server.switch" -d -p "$work/server-switch.pid"
ip netns exec "$client_ns" vde_switch -t tap0 -s "$work/client.switch" -d -p "$work/client-switch.pid"
for ns_ip in "$server_ns $server_ip" "$client_ns $client_ip"; do
  read -r ns ip <<<"$ns_ip"
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" ip addr add "$ip/24" dev tap0
  ip netns exec "$ns" ip link set tap0 up
done
wirefilter -v "$work/server.switch:$work/client.switch" -d "$delay" -l "$loss" --daemon \
  --pidfile "$work/wirefilter.pid"
echo "link: wirefilter delay $delay ms, loss $loss % (each way)"

ip netns exec "$server_ns" /usr/bin/python3 "$root/bench/voice/link_probe.py" serve "$server_ip" 9 15 &
pids+=($!)
sleep 0.3
ip netns exec "$client_ns" /usr/bin/python3 "$root/bench/voice/link_probe.py" probe "$server_ip" 9 300

config="port: 7880
bind_addresses: [$server_ip]
rtc:
  tcp_port: 7881
  port_range_start: 51000
  port_range_end: 51100
  use_external_ip: false
  node_ip: $server_ip
keys:
  devkey: secret
logging:
  level: warn"
ip netns exec "$server_ns" "$CORVANTA_LIVEKIT_SERVER" --dev --bind "$server_ip" --config-body "$config" \
  >>"$work/livekit.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  ip netns exec "$client_ns" bash -c "(exec 3<>/dev/tcp/$server_ip/7880)" 2>/dev/null && break
  sleep 0.05
done
status=0
ip netns exec "$client_ns" env CORVANTA_LIVEKIT_URL="ws://$server_ip:7880" "$bench" "$@" || status=$?
[[ $status -eq 0 ]] || { echo "--- LiveKit server log"; tail -20 "$work/livekit.log"; }
exit $status
