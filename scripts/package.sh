#!/usr/bin/env bash
# Makes the release bundles into dist/ (or OUT):
#   Ombrelin-QRV-<version>-linux-x86_64.tar.gz   the plug-in, the user's tools in bin/, the demo library
#                                                with its scales, demo songs, licences, INSTALL.txt
#   Ombrelin-QRV-<version>-windows.zip           the 64-bit and the 32-bit DLL, the same library,
#                                                songs and licences, INSTALL.txt for Windows
# each with its SHA-256 sum beside it (NAME.sha256, as sha256sum -c reads it). The version is the
# first line of VERSION. Builds what is out of date first (build/release, build/win32, build/win64;
# --no-build takes them as they are). The bundles are the same bytes whenever they are made from one
# commit: every entry is dated at the commit's time (SOURCE_DATE_EPOCH when set), owned by nobody,
# of mode 644 or 755, in sorted order, and the binaries are stripped of what names the build (the
# Linux ones get a build ID of what is shipped).
# usage: scripts/package.sh [--no-build] [--out OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
out=dist build=1
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=0 ;;
    --out) out=$2; shift ;;
    --help|-h) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: scripts/package.sh [--no-build] [--out OUT]" >&2; exit 2 ;;
  esac
  shift
done
version=$(head -n 1 VERSION)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "VERSION holds no version: $version" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "no commit to date the bundles by: set SOURCE_DATE_EPOCH" >&2; exit 1; }
  [ -z "$(git status --porcelain 2>/dev/null)" ] ||
    echo "note: the tree has changes that are not committed; the bundles hold them, dated at the last commit" >&2
fi
export SOURCE_DATE_EPOCH

if [ $build = 1 ]; then
  bash scripts/build.sh build/release
  bash scripts/build-windows.sh
fi
linux=build/release
for file in "$linux/Ombrelin-QRV.so" "$linux/demo-root/Brelvox Data" build/win32/Ombrelin-QRV.dll \
  build/win64/Ombrelin-QRV.dll; do
  [ -e "$file" ] || { echo "$file is missing: build it first (or leave out --no-build)" >&2; exit 1; }
done

stage=$linux/package
rm -rf "$stage"
mkdir -p "$stage" "$out"
songs=$stage/songs
bash scripts/make-demo-midi.sh "$songs" 2>/dev/null
song=$(cd "$songs" && ls -- *.mid | sort | head -n 1)
song=${song%.mid}

# common FOLDER LINE_END: what both bundles hold (library, songs, licences, changelog).
common() {
  local folder=$1
  mkdir -p "$folder/Demo Library" "$folder/licenses"
  cp -R "$linux/demo-root/Brelvox Data" "$folder/Demo Library/"
  cp -R "$songs" "$folder/Demo Songs"
  cp licenses/* "$folder/licenses/"
  cp CHANGELOG.md "$folder/"
}
# text TEMPLATE OUT: an INSTALL text with the version and the first demo song filled in.
text() {
  sed -e "s/@VERSION@/$version/g" -e "s/@DEMO_SONG@/$song/g" "$1" >"$2"
}

base=Ombrelin-QRV-$version
lin=$stage/linux/$base-linux-x86_64
common "$lin"
cp LICENSE "$lin/"
text resources/install/INSTALL-linux.txt "$lin/INSTALL.txt"
# The linker's build ID is a hash that takes in the debug information, which names the folders the
# tree was built in; stripped of it, a binary gets the hash of what is shipped as its ID instead.
rebuild_id() {
  local id
  id=$(readelf -n "$1" | sed -n 's/^ *Build ID: *//p')
  [ -n "$id" ] || return 0
  python3 - "$1" "$id" <<'PY'
import hashlib, sys
path, old = sys.argv[1], bytes.fromhex(sys.argv[2])
data = open(path, 'rb').read()
if data.count(old) != 1:
    sys.exit('%s: its build ID is not found once' % path)
at = data.index(old)
blank = data[:at] + bytes(len(old)) + data[at + len(old):]
new = hashlib.sha1(blank).digest()[:len(old)]
open(path, 'wb').write(blank[:at] + new + blank[at + len(old):])
PY
}
strip --strip-unneeded -o "$lin/Ombrelin-QRV.so" "$linux/Ombrelin-QRV.so"
rebuild_id "$lin/Ombrelin-QRV.so"
mkdir -p "$lin/bin"
for tool in qrv-render qrv-settings qrv-sf2sets qrv-sfz2set qrv-rec2set; do
  strip --strip-all -o "$lin/bin/$tool" "$linux/$tool"
  rebuild_id "$lin/bin/$tool"
done

win=$stage/windows/$base-windows
common "$win"
text resources/install/INSTALL-windows.txt "$win/INSTALL.txt"
cp LICENSE "$win/LICENSE.txt"
# Windows' editors want their line ends.
for file in "$win/INSTALL.txt" "$win/LICENSE.txt"; do sed -i 's/$/\r/' "$file"; done
mkdir -p "$win/64-bit" "$win/32-bit"
x86_64-w64-mingw32-strip --strip-unneeded -o "$win/64-bit/Ombrelin-QRV.dll" build/win64/Ombrelin-QRV.dll
i686-w64-mingw32-strip --strip-unneeded -o "$win/32-bit/Ombrelin-QRV.dll" build/win32/Ombrelin-QRV.dll

python3 - "$stage/linux" "$out/$base-linux-x86_64.tar.gz" "$stage/windows" "$out/$base-windows.zip" <<'PY'
import gzip, os, sys, tarfile, time, zipfile

epoch = int(os.environ['SOURCE_DATE_EPOCH'])

def entries(root):
    """Every folder and file below root, as (relative path, full path), sorted by path."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(folder, name)
            found.append((os.path.relpath(full, root).replace(os.sep, '/'), full))
    return sorted(found)

def mode(full):
    return 0o755 if os.path.isdir(full) or os.stat(full).st_mode & 0o111 else 0o644

def tar(root, archive):
    with open(archive, 'wb') as raw, \
            gzip.GzipFile(filename='', mode='wb', fileobj=raw, mtime=epoch, compresslevel=6) as packed, \
            tarfile.open(fileobj=packed, mode='w', format=tarfile.GNU_FORMAT) as bundle:
        for name, full in entries(root):
            info = bundle.gettarinfo(full, name)
            info.mtime, info.mode = epoch, mode(full)
            info.uid = info.gid = 0
            info.uname = info.gname = ''
            if info.isfile():
                with open(full, 'rb') as data:
                    bundle.addfile(info, data)
            else:
                bundle.addfile(info)

def zip_(root, archive):
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip's dates begin in 1980
    with zipfile.ZipFile(archive, 'w') as bundle:
        for name, full in entries(root):
            folder = os.path.isdir(full)
            info = zipfile.ZipInfo(name + '/' if folder else name, stamp)
            info.create_system = 3  # the modes below are Unix's
            info.external_attr = ((0o40000 if folder else 0o100000) | mode(full)) << 16
            info.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
            if folder:
                bundle.writestr(info, b'')
            else:
                with open(full, 'rb') as data:
                    bundle.writestr(info, data.read(), compresslevel=6)

tar(sys.argv[1], sys.argv[2])
zip_(sys.argv[3], sys.argv[4])
PY
rm -rf "$stage"
for bundle in "$base-linux-x86_64.tar.gz" "$base-windows.zip"; do
  (cd "$out" && sha256sum "$bundle" >"$bundle.sha256" && cat "$bundle.sha256")
done
