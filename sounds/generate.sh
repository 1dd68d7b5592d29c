#!/usr/bin/env bash
# Makes the sounds the client plays itself: short synthesised cues and two loops, each
# peak-normalised to -1 dBFS, 48 kHz, Ogg Vorbis (the two check-list cues are WAV).
# Deterministic: sox runs in repeatable mode, so the same script gives the same files.
#
# Usage: sounds/generate.sh OUTPUT_FOLDER
set -euo pipefail

out=${1:?usage: generate.sh OUTPUT_FOLDER}
command -v sox >/dev/null || { echo "generate.sh: sox is not installed" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

RATE=48000

# tone NAME SECONDS WAVE FREQUENCY [EFFECT...]: one mono voice into the work folder.
tone() {
  local name=$1 seconds=$2 wave=$3 frequency=$4
  shift 4
  sox -R -n -r "$RATE" -c 1 -e floating-point -b 32 "$work/$name.wav" synth "$seconds" "$wave" "$frequency" gain -6 "$@"
}

# chain NAME PART...: the parts one after the other.
chain() {
  local name=$1
  shift
  sox -R "${@/#/$work/}" "$work/$name.wav"
}

# mix NAME PART...: the parts sounding together.
mix() {
  local name=$1
  shift
  local parts=()
  for part in "$@"; do parts+=("$work/$part.wav"); done
  sox -R -m "${parts[@]}" "$work/$name.wav"
}

# finish PART ASSET [EFFECT...]: apply the effects, normalise, write the asset (Ogg Vorbis
# or 16-bit WAV, from its name).
finish() {
  local part=$1 asset=$2
  shift 2
  local quality=()
  if [[ $asset == *.ogg ]]; then quality=(-C 6); else quality=(-b 16); fi
  # Headroom first, so that filters and reverb never clip before the final level.
  sox -R "$work/$part.wav" "${quality[@]}" "$out/$asset" gain -6 "$@" gain -n -1
}

# A decaying note: quick attack, fading over its whole length.
note() {  # NAME SECONDS WAVE FREQUENCY [EFFECT...]
  local name=$1 seconds=$2 wave=$3 frequency=$4
  shift 4
  tone "$name" "$seconds" "$wave" "$frequency" fade q 0.003 "$seconds" "$(awk -v s="$seconds" 'BEGIN { print s - 0.004 }')" "$@"
}

# --- Navigation --------------------------------------------------------------------
# menuclick: a short, soft wooden tick.
note click_body 0.035 sine 1700
note click_air 0.012 pinknoise 0 highpass 2500
mix click click_body click_air
finish click menuclick.ogg

# menuenter: two quick rising notes.
note enter_a 0.045 triangle 1318.5
note enter_b 0.085 triangle 1760
chain enter enter_a.wav enter_b.wav
finish enter menuenter.ogg

# open: a bright rising arpeggio with a little room.
note open_c 0.09 pluck 523.25
note open_e 0.09 pluck 659.25
note open_g 0.09 pluck 783.99
note open_hi 0.45 pluck 1046.5
chain open open_c.wav open_e.wav open_g.wav open_hi.wav
finish open open.ogg reverb 25 50 60

# accounterror: two low falling buzzes.
note error_a 0.16 square 330 lowpass 1400
note error_b 0.26 square 247 lowpass 1200
chain error error_a.wav error_b.wav
finish error accounterror.ogg

# Check-list items: a short blip up when ticked, down when cleared.
tone list_on 0.07 sine 700-1250 fade q 0.004 0.07 0.03
tone list_off 0.07 sine 1250-700 fade q 0.004 0.07 0.03
finish list_on checkbox_list_on.wav
finish list_off checkbox_list_off.wav

# --- Loops (every partial completes whole cycles, so the end meets the start) ---------
# connectloop: a calm A major pad breathing slowly, four seconds.
tone pad_root 4 sine 220
tone pad_third 4 sine 277.25
tone pad_fifth 4 sine 330
tone pad_octave 4 sine 440 tremolo 0.5 60
mix pad pad_root pad_third pad_fifth pad_octave
finish pad connectloop.ogg tremolo 0.25 30

# download_loop: a gentle ticking arpeggio, two seconds; every note starts and ends silent.
parts=()
for frequency in 523.25 659.25 783.99 659.25 587.33 739.99 880 739.99; do
  name=dl_$((${#parts[@]}))
  note "$name" 0.25 sine "$frequency"
  parts+=("$name.wav")
done
chain download "${parts[@]}"
finish download download_loop.ogg

# --- Notifications -----------------------------------------------------------------
# update_alert: an attention-catching three-note call.
note alert_a 0.14 pluck 783.99
note alert_b 0.14 pluck 659.25
note alert_c 0.35 pluck 987.77
chain alert alert_a.wav alert_b.wav alert_c.wav
finish alert update_alert.ogg

# update_complete: a rising fanfare that settles.
note done_a 0.1 triangle 523.25
note done_b 0.1 triangle 659.25
note done_c 0.1 triangle 783.99
note done_d 0.6 triangle 1046.5 tremolo 6 20
chain done done_a.wav done_b.wav done_c.wav done_d.wav
finish done update_complete.ogg

# notify: a bell with its overtone.
note bell_low 0.7 sine 1046.5
note bell_high 0.45 sine 2093 vol 0.5
note bell_ring 0.3 sine 3136 vol 0.25
mix bell bell_low bell_high bell_ring
finish bell notify.ogg

# chat: two light plucks, rising a fourth.
note chat_a 0.08 pluck 880
note chat_b 0.18 pluck 1174.66
chain chat chat_a.wav chat_b.wav
finish chat chat.ogg

# chatlocal: a lower, rounder double knock.
note local_a 0.07 sine 587.33
note local_b 0.16 sine 783.99
chain local local_a.wav local_b.wav
finish local chatlocal.ogg lowpass 2500

# pingstart / pingstop: a sweep up, a sweep down.
tone ping_up 0.16 sine 450-1300 fade q 0.005 0.16 0.05
tone ping_down 0.16 sine 1300-450 fade q 0.005 0.16 0.05
finish ping_up pingstart.ogg
finish ping_down pingstop.ogg

# --- Typing: four key sounds, each its own pitch and colour ---------------------------
typing_band=(1100 1700 2500 3400)
typing_tone=(420 560 700 860)
typing_length=(0.035 0.03 0.04 0.028)
for n in 1 2 3 4; do
  i=$((n - 1))
  note "key${n}_noise" "${typing_length[$i]}" pinknoise 0 bandpass "${typing_band[$i]}" 2q lowpass 7000
  note "key${n}_body" "${typing_length[$i]}" sine "${typing_tone[$i]}" vol 0.6
  mix "key$n" "key${n}_noise" "key${n}_body"
  finish "key$n" "typing$n.ogg"
done

# --- Voice chat --------------------------------------------------------------------
note mic_on_a 0.09 sine 783.99
note mic_on_b 0.14 sine 1174.66
chain mic_on mic_on_a.wav mic_on_b.wav
finish mic_on voice_mic_on.ogg

note mic_off_a 0.09 sine 1174.66
note mic_off_b 0.14 sine 783.99
chain mic_off mic_off_a.wav mic_off_b.wav
finish mic_off voice_mic_off.ogg

note mic_err_a 0.09 square 196 lowpass 1000
tone mic_err_gap 0.05 sine 0 vol 0
chain mic_err mic_err_a.wav mic_err_gap.wav mic_err_a.wav mic_err_gap.wav mic_err_a.wav
finish mic_err voice_mic_error.ogg
