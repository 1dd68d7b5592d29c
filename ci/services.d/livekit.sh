# A LiveKit server on loopback in development mode (API key "devkey", secret "secret")
# for the voice tests. Sourced by ci/with-services; exports CORVANTA_LIVEKIT_URL and
# CORVANTA_LIVEKIT_SERVER (the binary, for tests that start an instance of their own).
livekit_server="${CORVANTA_DEPS:-$HOME/.cache/corvanta-deps}/livekit/bin/server"
if [[ -x "$livekit_server" ]]; then
  export CORVANTA_LIVEKIT_SERVER="$livekit_server"
  # Two sessions on one machine each get a server of their own: the first slot whose
  # signalling port nobody answers on (7880, 7980, ...; media ports move with it).
  livekit_slot=0
  while (exec 3<>/dev/tcp/127.0.0.1/$((7880 + livekit_slot * 100))) 2>/dev/null && ((livekit_slot < 20)); do
    livekit_slot=$((livekit_slot + 1))
  done
  livekit_port=$((7880 + livekit_slot * 100))
  livekit_udp=$((51000 + livekit_slot * 200))
  livekit_config="port: $livekit_port
bind_addresses: [127.0.0.1]
rtc:
  tcp_port: $((livekit_port + 1))
  port_range_start: $livekit_udp
  port_range_end: $((livekit_udp + 100))
  use_external_ip: false
  node_ip: 127.0.0.1
keys:
  devkey: secret
logging:
  level: warn"
  "$livekit_server" --dev --bind 127.0.0.1 --config-body "$livekit_config" >>"$CORVANTA_SESSION_DIR/livekit.log" 2>&1 &
  cleanup_pids+=($!)
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/$livekit_port) 2>/dev/null && break
    sleep 0.05
  done
  export CORVANTA_LIVEKIT_URL=ws://127.0.0.1:$livekit_port
fi
unset livekit_server livekit_config livekit_slot livekit_port livekit_udp
