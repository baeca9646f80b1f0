#!/usr/bin/env bash
# check_deb.sh CPACK BUILD OUT GUI: builds the .deb of BUILD into OUT (emptied
# first) and checks its name, its files, that its programs are stripped, and that
# its Depends brings the Debian package of every library the programs link.
set -euo pipefail
cpack=$1 build=$2 out=$3 gui=$4

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; echo "FAIL: cpack -G DEB" >&2; exit 1; }
debs=("$out"/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in $out" >&2; exit 1; }
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = moxdbzip ] || fail "the package is not named moxdbzip"

programs="dbzip moxzip"
expected="./usr/bin/dbzip ./usr/bin/moxzip ./usr/share/man/man1/dbzip.1.gz
./usr/share/man/man1/moxzip.1.gz"
if [ "$gui" = 1 ]; then
  programs="$programs moxdbzip"
  expected="$expected ./usr/bin/moxdbzip ./usr/share/applications/moxdbzip.desktop
./usr/share/icons/hicolor/scalable/apps/moxdbzip.svg"
fi
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in $expected; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done

root=$out/root
dpkg-deb -x "$deb" "$root"

# Package names of a Depends field, without versions; either side of an "a | b".
names() { tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep . || true; }
# What installing the package brings: what Depends lists, and what those depend
# on (a debug build links Qt's OpenGL libraries directly, which libqt6gui6 brings).
listed=$(dpkg-deb -f "$deb" Depends | names)
depends=$(for pkg in $listed; do
  echo "$pkg"
  dpkg-query -W -f='${Depends}, ${Pre-Depends}\n' "$pkg" 2>/dev/null | names
done | sort -u)

# The package owning a library path; merged /usr lets ldd and dpkg disagree on
# whether the path starts with /usr.
owner() {
  local p
  for p in "$1" "/usr$1" "${1#/usr}" "$(readlink -f "$1")"; do
    if dpkg -S "$p" 2>/dev/null | sed -n 's/^\([^:]*\)\(:[^:]*\)\{0,1\}: .*/\1/p' |
      tr ',' '\n' | sed 's/ //g' | grep .; then
      return 0
    fi
  done
  return 1
}

for p in $programs; do
  exe=$root/usr/bin/$p
  if readelf -S "$exe" | grep -q '\.debug_info'; then
    fail "usr/bin/$p is not stripped"
  fi
  # A statically linked program has nothing for ldd (which then fails) to map.
  map=$(ldd "$exe" 2>/dev/null || true)
  for lib in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # The dynamic loader (needed by a program linked with a static C++ runtime)
    # comes with libc6, and ldd prints it without "=>".
    case $lib in ld-linux*) continue ;; esac
    path=$(awk -v l="$lib" '$1 == l && $2 == "=>" {print $3}' <<<"$map")
    pkgs=$(owner "$path") || { fail "no package owns $lib ($path) of $p"; continue; }
    # The sanitizer build links its runtime, which no installed system needs.
    grep -qE '^lib(asan|ubsan|lsan|tsan)[0-9]' <<<"$pkgs" && continue
    covered=0
    for pkg in $pkgs; do grep -qxF "$pkg" <<<"$depends" && covered=1; done
    [ $covered = 1 ] || fail "$p links $lib from $(xargs <<<"$pkgs"), which Depends does not bring"
  done
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$deb") is complete"
