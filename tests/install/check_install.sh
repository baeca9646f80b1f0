#!/usr/bin/env bash
# check_install.sh CMAKE BUILD PREFIX GUI: installs BUILD into PREFIX (emptied
# first) and checks what a user finds there. GUI is 1 when the window is built.
set -euo pipefail
cmake=$1 build=$2 prefix=$3 gui=$4

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# --- Programs: exactly these in bin/ (no build helpers, no database), all loadable.
expected="dbzip moxzip"
[ "$gui" = 1 ] && expected="dbzip moxdbzip moxzip"
found=$(cd "$prefix/bin" && ls | sort | xargs)
[ "$found" = "$expected" ] || fail "bin/ holds '$found', expected '$expected'"
for p in $expected; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
  if ldd "$prefix/bin/$p" | grep -q 'not found'; then
    fail "bin/$p misses libraries: $(ldd "$prefix/bin/$p" | grep 'not found' | xargs)"
  fi
done

# The tools print their usage and exit 2 when run without arguments; the man page
# checks below read the commands and options from that usage.
for tool in moxzip dbzip; do
  set +e
  "$prefix/bin/$tool" >"$prefix/$tool.out" 2>"$prefix/$tool.usage"
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "$tool without arguments exits $rc, expected 2"
  grep -q "^  $tool " "$prefix/$tool.usage" || fail "$tool without arguments prints no usage"
done

if [ "$gui" = 1 ]; then
  # Starts under the offscreen platform and is still running two seconds later.
  set +e
  timeout 2 "$prefix/bin/moxdbzip" >"$prefix/moxdbzip.log" 2>&1
  rc=$?
  set -e
  [ "$rc" = 124 ] || { cat "$prefix/moxdbzip.log" >&2; fail "moxdbzip ended with status $rc at start"; }

  # --- Menu entry: valid, and naming a program and an icon that were installed.
  desktop=$prefix/share/applications/moxdbzip.desktop
  if [ ! -f "$desktop" ]; then
    fail "no share/applications/moxdbzip.desktop"
  else
    report=$(desktop-file-validate "$desktop" 2>&1) || true
    [ -z "$report" ] || fail "desktop-file-validate: $report"
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$prefix/bin/$exec_program" ] || fail "Exec=$exec_program is not an installed program"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    svg=$prefix/share/icons/hicolor/scalable/apps/$icon.svg
    [ -f "$svg" ] || fail "Icon=$icon has no scalable icon"
  fi

  # --- Icon: well-formed XML whose root is a square SVG canvas.
  if [ -f "${svg:-}" ]; then
    python3 - "$svg" <<'PY' || fail "the icon is not a square SVG image"
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
x, y, w, h = (float(v) for v in root.get("viewBox").split())
assert w == h > 0, root.get("viewBox")
assert len(root) > 1, "empty drawing"
PY
  fi
fi

# --- Manual pages: formatted without a warning, and naming every command and
# option the tool's own usage lists.
for tool in moxzip dbzip; do
  page=$prefix/share/man/man1/$tool.1.gz
  if [ ! -f "$page" ]; then
    fail "no share/man/man1/$tool.1.gz"
    continue
  fi
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff failed on $tool.1"
  [ -z "$warnings" ] || fail "groff warns on $tool.1: $warnings"
  text=$(zcat "$page" | groff -man -Tascii -rLL=1000n -P-cbou 2>/dev/null)
  grep -q "^ *$tool - " <<<"$text" || fail "$tool.1 has no NAME line for $tool"
  # Usage lines read "  moxzip CMD ..." and "  dbzip DB CMD ...".
  commands=$(sed -n "s/^  $tool \(DB \)\{0,1\}\([a-z]*\).*/\2/p" "$prefix/$tool.usage")
  [ -n "$commands" ] || fail "no commands found in the usage of $tool"
  for c in $commands; do
    grep -q "^   $c\$" <<<"$text" || fail "$tool.1 has no section for the command $c"
  done
  for option in $(grep "^  $tool " "$prefix/$tool.usage" | grep -oE -- '-{1,2}[a-z][-a-z]*' |
                  sort -u); do
    grep -qE -- "(^|[^-a-z])$option([^-a-z]|\$)" <<<"$text" ||
      fail "$tool.1 does not describe $option"
  done
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree in $prefix is complete"
