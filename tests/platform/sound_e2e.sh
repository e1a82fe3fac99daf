#!/usr/bin/env bash
# End-to-end sound path: a private PulseAudio with two null sinks shown to PortAudio as the
# devices "SpeakersA" and "SpeakersB"; tone-player plays a 1000 Hz and a 600 Hz tone from two
# receivers on "SpeakersB" through the real sound layer; both sinks are recorded and checked
# (pitch, duration, level, silence on "SpeakersA"). Then "SpeakersB" is made to look held by
# another program: its open through the program's backend gives up within 0.3 s. The sound
# server is always stopped.
#
#   sound_e2e.sh TONE_PLAYER AUDIO_SANDBOX BUSY_DEVICE_OPEN BUSY_ALSA_LIBRARY
#
# Exit status 77 (skipped) when the sound server or the sandbox tool is missing.
set -euo pipefail
player=${1:?tone-player program}
sandbox=${2:?audio-sandbox tool}
busy_open=${3:?busy_device_open program}
busy_alsa=${4:?busy ALSA library}
here=$(cd "$(dirname "$0")" && pwd)
seconds=3

for tool in pulseaudio parec pactl python3 timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$sandbox" ] || { echo "SKIP: no audio sandbox at $sandbox"; exit 77; }
[ -x "$player" ] || { echo "no tone-player at $player" >&2; exit 1; }

dir=$(mktemp -d /tmp/vp-sound-e2e.XXXXXX)
cleanup() {
  "$sandbox" stop "$dir/sandbox" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Should this script be killed outright (a test time-out), a watcher still stops the server.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3/sandbox" >/dev/null 2>&1; rm -rf "$3"' \
  watcher $$ "$sandbox" "$dir" </dev/null >/dev/null 2>&1 &

eval "$("$sandbox" start "$dir/sandbox" SpeakersA SpeakersB)"

# Recordings cover the start, the second of priming silence, the tones and the drain.
record=$((seconds + 8))
"$sandbox" record "$dir/sandbox" SpeakersB "$record" "$dir/b.raw" &
recordB=$!
"$sandbox" record "$dir/sandbox" SpeakersA "$record" "$dir/a.raw" &
recordA=$!
sleep 0.5

status=0
timeout 30 "$player" --device SpeakersB --seconds "$seconds" >"$dir/player.out" 2>"$dir/player.err" || status=$?
cat "$dir/player.out"
grep -E '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} ' "$dir/player.err" || true
if [ "$status" -ne 0 ]; then
  echo "FAIL: tone-player ended with status $status"
  cat "$dir/player.err"
  exit 1
fi
wait "$recordB" "$recordA"

python3 "$here/sound_analyse.py" --rate 48000 --seconds "$seconds" --tones 1000,600 \
  --played "$dir/b.raw" --silent "$dir/a.raw" --duration-tolerance 0.02 --max-gaps 0

# PortAudio tries a busy ALSA device again by itself, 100 times 10 ms apart, unless told not to.
if ! LD_PRELOAD="$busy_alsa" timeout 20 "$busy_open" SpeakersB; then
  echo "FAIL: the open of a device held by another program did not give up quickly"
  exit 1
fi
