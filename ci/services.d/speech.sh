# Sourced by ci/with-services: a speech-dispatcher of the session's own, speaking with
# espeak-ng into a null sink of its own ("speech"), so that speech never mixes into
# what tests record from the speakers. Clients find it at the default per-user socket
# under XDG_RUNTIME_DIR; SPEECHD_ADDRESS says so explicitly.
if command -v speech-dispatcher >/dev/null 2>&1; then
  speechd_conf=$CORVANTA_SESSION_DIR/speechd
  mkdir -p "$speechd_conf/modules" "$speechd_conf/clients" "$XDG_RUNTIME_DIR/speech-dispatcher"
  cp /etc/speech-dispatcher/modules/espeak-ng.conf "$speechd_conf/modules/" 2>/dev/null || true
  cat >"$speechd_conf/speechd.conf" <<CONF
LogLevel 3
LogDir "$speechd_conf"
DefaultVolume 100
AudioOutputMethod "pulse"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "en"
CONF
  export SPEECHD_ADDRESS="unix_socket:$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
  pactl load-module module-null-sink sink_name=speech rate=48000 >>"$log" 2>&1 || true
  PULSE_SINK=speech speech-dispatcher -s -t 0 -C "$speechd_conf" \
    -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" \
    -P "$speechd_conf/speechd.pid" >>"$log" 2>&1 &
  cleanup_pids+=($!)
  for _ in $(seq 100); do [[ -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ]] && break; sleep 0.05; done
fi
