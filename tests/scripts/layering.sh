#!/usr/bin/env bash
# The layers point one way: the GUI kit knows no instrument and no editor; the editor reaches the
# instrument only through its controller interface and knows no window system. Lists every include
# that crosses a line it must not cross.
set -euo pipefail
root=$1
fail=0
forbid() {  # forbid FOLDER PATTERN WHY
  local hits
  hits=$(grep -rnE "#include [<\"]($2)" "$root/$1" --include='*.h' --include='*.cpp' || true)
  if [ -n "$hits" ]; then
    echo "$1 must not include $3:"
    echo "$hits"
    fail=1
  fi
}
forbid platform/gui 'plugin/|engine/|effects/|library/|tuning/|editor/' 'the instrument or the editor'
forbid editor 'plugin/|engine/|effects/|library/|tuning/' 'the instrument (it has EditorController)'
forbid editor 'X11/|windows\.h|platform/os/WindowsApi\.h' 'a window system'
forbid plugin/VstSynth.h 'editor/' 'the editor (plugin/join joins them)'
exit $fail
