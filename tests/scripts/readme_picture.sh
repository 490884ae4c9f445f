#!/usr/bin/env bash
# The README's picture of the editor, docs/editor.png, is what this build draws: the program "Sitar
# Wide Hall" on the demo library, drawn by qrv-snapshot through the plug-in's entry point. Every
# build draws the window with the same kit code in SSE single precision (the optimised and the
# sanitizer builds, and the Windows DLLs under Wine, agree pixel for pixel), so no pixel may differ:
# a change to the panel, its pictures, the factory bank or the demo library fails here until the
# picture is made again, with
#   bash tests/scripts/readme_picture.sh build/release --update
# usage: readme_picture.sh BUILD [--update]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
picture=$source/docs/editor.png
drawn=$build/editor-snapshots/readme-editor.png
mkdir -p "$build/editor-snapshots"
"$build/qrv-snapshot" --data-folder "$build/demo-root" --program 2 "$build/Ombrelin-QRV.so" "$drawn" >/dev/null
if [ "${2:-}" = "--update" ]; then
  cp "$drawn" "$picture"
  echo "made $picture"
  exit 0
fi
if python3 "$here/png_compare.py" "$drawn" "$picture" --pixels 0; then
  echo "docs/editor.png is what this build draws"
else
  echo "docs/editor.png is not what this build draws ($drawn); if the change is meant, make it again with"
  echo "  bash tests/scripts/readme_picture.sh build/release --update"
  exit 1
fi
