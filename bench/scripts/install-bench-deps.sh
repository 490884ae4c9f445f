#!/usr/bin/env bash
# The Debian packages the whole-process measurements need beyond scripts/install-deps.sh: valgrind
# (instruction counts), FluidSynth (the CPU time comparison; its General MIDI SoundFont comes with
# the project's dependencies) and CMT's LADSPA plug-ins (their Freeverb, for the reverb comparison).
# CI does not run the measurements, so it does not install these.
set -euo pipefail
packages=(valgrind fluidsynth cmt)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
