# A LiveKit server on loopback in development mode (API key "devkey", secret "secret")
# for the voice tests. Sourced by ci/with-services; exports CORVANTA_LIVEKIT_URL and
# CORVANTA_LIVEKIT_SERVER (the binary, for tests that start an instance of their own).
livekit_server="${CORVANTA_DEPS:-$HOME/.cache/corvanta-deps}/livekit/bin/server"
if [[ -x "$livekit_server" ]]; then
  export CORVANTA_LIVEKIT_SERVER="$livekit_server"
  livekit_config="port: 7880
bind_addresses: [127.0.0.1]
rtc:
  tcp_port: 7881
  port_range_start: 50000
  port_range_end: 50100
  use_external_ip: false
  node_ip: 127.0.0.1
keys:
  devkey: secret
logging:
  level: warn"
  "$livekit_server" --dev --bind 127.0.0.1 --config-body "$livekit_config" >>"$CORVANTA_SESSION_DIR/livekit.log" 2>&1 &
  cleanup_pids+=($!)
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/7880) 2>/dev/null && break
    sleep 0.05
  done
  export CORVANTA_LIVEKIT_URL=ws://127.0.0.1:7880
fi
unset livekit_server livekit_config
