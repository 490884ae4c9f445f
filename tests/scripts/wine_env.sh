# Sourced by the Wine checks.
# pe_width FILE prints 32 or 64, the width of a Windows program or DLL (its PE header's machine).
# wine_setup WIDTH sets what runs programs of that width: mingw (the binutils' prefix), WINEARCH
# (a prefix of that width: a 32-bit one for 32-bit programs, as Wine made before it had a 64-bit
# half, a 64-bit one for 64-bit programs, which the 64-bit loader runs) and wine_loader, the loader
# that must be there; wine_can_run tells whether it is.
# wait_until SECONDS WHAT COMMAND... runs COMMAND every tenth of a second until it succeeds; after
# SECONDS it says that WHAT did not happen and returns 1.
# wpath PATH prints PATH as the Windows side names it.

pe_width() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(4096)
at = struct.unpack_from('<I', data, 0x3c)[0]
if data[:2] != b'MZ' or data[at:at + 4] != b'PE\0\0':
    sys.exit('%s is no Windows program' % sys.argv[1])
machine = struct.unpack_from('<H', data, at + 4)[0]
widths = {0x14c: 32, 0x8664: 64}
if machine not in widths:
    sys.exit('%s is built for machine 0x%x' % (sys.argv[1], machine))
print(widths[machine])
PY
}

wine_setup() {
  case $1 in
    32) mingw=i686-w64-mingw32; wine_loader=/usr/lib/wine/wine; export WINEARCH=win32 ;;
    64) mingw=x86_64-w64-mingw32; wine_loader=/usr/lib/wine/wine64; export WINEARCH=win64 ;;
    *) echo "no Windows width $1" >&2; return 1 ;;
  esac
}

wine_can_run() { command -v wine >/dev/null && [ -x "$wine_loader" ]; }

wait_until() {
  local seconds=$1 what=$2 tries=0
  shift 2
  until "$@"; do
    tries=$((tries + 1))
    if [ $tries -gt $((seconds * 10)) ]; then
      echo "timed out after $seconds s waiting for $what"
      return 1
    fi
    sleep 0.1
  done
}

wpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
