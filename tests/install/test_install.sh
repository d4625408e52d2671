#!/usr/bin/env bash
# The program as a user gets it, checked without a display:
#   cli    the built program's --help, --version and refusals (exit 0, 0, 2)
#   files  "cmake --install" into a scratch folder: the desktop entry, icons,
#          metainfo and manual page in their places, valid for
#          desktop-file-validate, "appstreamcli validate" and groff
#   deb    the Debian package made by CPack from this build tree: its
#          dependencies, and its program run from a scratch root ("dpkg -x")
#   wmclass  the program's windows on a private Xvfb display carry the X11
#          window class that the desktop entry's StartupWMClass names, so that
#          a desktop puts them under the entry's icon and name
# Usage: test_install.sh cli|files|deb|wmclass PROGRAM BUILD_DIR VERSION
set -euo pipefail
check=$1 program=$2 build=$3 version=$4
app_id=org.fernwick.Orvex

# No display of any kind: the command line must not need one.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps installs it)"
  done
}

# run ARGS...: runs the program, leaving rc, out and err.
run() {
  rc=0
  timeout 120 "$program" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# expect_run EXIT_CODE OUT_PATTERN ERR_PATTERN ARGS...: patterns are grep -E
# on the whole text; an empty pattern wants an empty text.
expect_run() {
  local want=$1 out_re=$2 err_re=$3
  shift 3
  run "$@"
  local what="orvex $*"
  [ "$rc" -eq "$want" ] || fail "$what: exit code $rc, expected $want; stderr: $err"
  if [ -z "$out_re" ]; then
    [ -z "$out" ] || fail "$what: unexpected standard output: $out"
  else
    grep -Eq "$out_re" <<<"$out" || fail "$what: standard output does not match /$out_re/: $out"
  fi
  if [ -z "$err_re" ]; then
    [ -z "$err" ] || fail "$what: unexpected standard error: $err"
  else
    grep -Eq "$err_re" <<<"$err" || fail "$what: standard error does not match /$err_re/: $err"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "$what: standard error is not one line: $err"
  fi
}

check_cli() {
  expect_run 0 '^Usage: orvex \[options\]' '' --help
  expect_run 0 '^Usage: orvex \[options\]' '' -h
  expect_run 0 "^orvex ${version//./\\.}\$" '' --version
  expect_run 0 "^orvex ${version//./\\.}\$" '' -v
  expect_run 2 '' "^orvex: .*'frobnicate'" --frobnicate
  expect_run 2 '' "^orvex: .*'spectrum\.txt'" spectrum.txt
}

check_files() {
  need desktop-file-validate appstreamcli groff gzip
  local dest=$scratch/dest prefix=/usr
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
  local root=$dest$prefix share=$dest$prefix/share
  local desktop=$share/applications/$app_id.desktop
  local metainfo=$share/metainfo/$app_id.metainfo.xml
  local manpage=$share/man/man1/orvex.1.gz
  local expected=("$root/bin/orvex" "$desktop" "$metainfo" "$manpage" "$share/icons/hicolor/scalable/apps/$app_id.svg")
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("$share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  done
  for f in "${expected[@]}"; do
    [ -s "$f" ] || fail "not installed: ${f#"$dest"}"
  done
  [ -x "$root/bin/orvex" ] || fail "the installed program is not executable"
  # Each PNG really has the size its folder names.
  for size in 16 22 24 32 48 64 128 256; do
    local png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
    local w h
    w=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')
    [ "$w" = "$size $size" ] || fail "${png#"$dest"} is $w pixels, expected $size $size"
  done

  local log=$scratch/validate.log
  # Not even a hint: one is "no main category", which files the program
  # under a catch-all section of the menu.
  desktop-file-validate "$desktop" >"$log" 2>&1 || fail "desktop-file-validate: $(cat "$log")"
  [ ! -s "$log" ] || fail "desktop-file-validate: $(cat "$log")"
  # Errors, warnings and infos fail; only pedantic notes pass (the id's
  # capital letter, the usual reverse-DNS form, is one).
  appstreamcli validate --no-net "$metainfo" >"$log" 2>&1 || fail "appstreamcli validate: $(cat "$log")"
  ! grep -Eq '^[EWI]: ' "$log" || fail "appstreamcli validate: $(cat "$log")"

  # The entry starts the installed program and names the installed icon; the
  # metainfo points at the entry.
  grep -qx 'Exec=orvex' "$desktop" || fail "the desktop entry does not start orvex"
  grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry names another icon"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo has another id"

  # The manual page renders without a single groff warning, and names the
  # version that the program and the metainfo name.
  gzip -dc "$manpage" >"$scratch/orvex.1"
  LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$scratch/orvex.1" 2>"$log" || fail "groff: $(cat "$log")"
  [ ! -s "$log" ] || fail "groff warns: $(cat "$log")"
  LC_ALL=C.UTF-8 groff -man -Tutf8 "$scratch/orvex.1" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' >"$scratch/man.txt"
  for heading in NAME SYNOPSIS OPTIONS 'KEYS OF THE MAIN WINDOW' FILES 'EXIT STATUS'; do
    grep -q "^$heading" "$scratch/man.txt" || fail "the manual page has no $heading section"
  done
  grep -q -- '--version' "$scratch/man.txt" || fail "the manual page does not document --version"
  head -1 "$scratch/orvex.1" | grep -q "\"ORVEX $version\"" || fail "the manual page names another version"
  local release
  release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
  [ "$release" = "$version" ] || fail "the metainfo's newest release is $release, the program is $version"

  program=$root/bin/orvex
  expect_run 0 "^orvex ${version//./\\.}\$" '' --version
}

check_deb() {
  need cpack dpkg-deb dpkg-shlibdeps
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
  local debs=("$scratch"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
  local deb=${debs[0]}
  [ "$(dpkg-deb -f "$deb" Package)" = orvex ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version: $(dpkg-deb -f "$deb" Version)"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for p in libv4l-0 libqt5widgets5 libqt5gui5 libqt5core5a; do
    grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
  done

  local root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  for f in usr/bin/orvex "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
    usr/share/man/man1/orvex.1.gz "usr/share/icons/hicolor/48x48/apps/$app_id.png"; do
    [ -e "$root/$f" ] || fail "not in the package: /$f"
  done
  program=$root/usr/bin/orvex
  expect_run 0 '^Usage: orvex \[options\]' '' --help
}

check_wmclass() {
  need Xvfb xwininfo xprop
  local desktop wanted
  desktop=$(cd "$(dirname "$0")/../../packaging" && pwd)/$app_id.desktop
  wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  [ -n "$wanted" ] || fail "the desktop entry names no StartupWMClass"

  exec 3>"$scratch/display"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  trap 'kill ${app_pid:-} $xvfb_pid 2>/dev/null; wait ${app_pid:-} $xvfb_pid 2>/dev/null; rm -rf "$scratch"' EXIT
  local i
  for i in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 $xvfb_pid 2>/dev/null || fail "Xvfb ended: $(cat "$scratch/xvfb.log")"
    sleep 0.1
  done
  [ -s "$scratch/display" ] || fail "Xvfb gave no display number"
  export DISPLAY=":$(head -1 "$scratch/display")"

  mkdir -p "$scratch/home"
  HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config "$program" >"$scratch/out" 2>"$scratch/err" &
  app_pid=$!
  # The main window, captioned "ORVEX", once the program has mapped it.
  local main=""
  for i in $(seq 300); do
    kill -0 $app_pid 2>/dev/null || fail "orvex ended early: $(cat "$scratch/err")"
    main=$(xwininfo -root -children 2>/dev/null | awk '$2 == "\"ORVEX\":" { print $1; exit }')
    [ -n "$main" ] && xwininfo -id "$main" 2>/dev/null | grep -q 'Map State: IsViewable' && break
    main=""
    sleep 0.1
  done
  [ -n "$main" ] || fail "no window \"ORVEX\" appeared"

  # WM_CLASS is "instance", "class": the class is what StartupWMClass names;
  # every top-level window of the program carries the same one.
  local wm
  wm=$(xprop -id "$main" WM_CLASS)
  echo "main window: $wm; StartupWMClass=$wanted"
  [[ "$wm" =~ ^WM_CLASS\(STRING\)\ =\ \"[^\"]*\",\ \"([^\"]*)\"$ ]] || fail "the main window has no WM_CLASS: $wm"
  [ "${BASH_REMATCH[1]}" = "$wanted" ] ||
    fail "the main window's class is \"${BASH_REMATCH[1]}\", the desktop entry's StartupWMClass \"$wanted\""
  local w
  for w in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
    wm=$(xprop -id "$w" WM_CLASS 2>/dev/null) || continue
    [[ "$wm" =~ ^WM_CLASS\(STRING\)\ =\ \"[^\"]*\",\ \"([^\"]*)\"$ ]] || continue
    [ "${BASH_REMATCH[1]}" = "$wanted" ] || fail "window $w has the class \"${BASH_REMATCH[1]}\""
  done
}

case $check in
  cli) check_cli ;;
  files) check_files ;;
  deb) check_deb ;;
  wmclass) check_wmclass ;;
  *) fail "unknown check $check" ;;
esac
echo "PASS: $check"
