#!/usr/bin/env bash
# The program as a user gets it, checked without a display:
#   cli    the built program's --help, --version and refusals (exit 0, 0, 2)
#   files  "cmake --install" into a scratch folder: the desktop entry, icons,
#          metainfo, manual page, copyright and changelog in their places,
#          valid for desktop-file-validate, "appstreamcli validate" and groff;
#          the descriptions name what the program does; the copyright file
#          names every committed test picture and data table
#   deb    the Debian package made by CPack from this build tree: its
#          dependencies, its program run from a scratch root ("dpkg -x"), and
#          lintian without an error or a warning
#   hardening  scripts/package configures its build with Debian's hardening
#          flags (from dpkg-buildflags) on every compile and link
#   wmclass  the program's windows on a private Xvfb display carry the X11
#          window class that the desktop entry's StartupWMClass names, so that
#          a desktop puts them under the entry's icon and name
# Usage: test_install.sh cli|files|deb|wmclass PROGRAM BUILD_DIR VERSION
set -euo pipefail
check=$1 program=$2 build=$3 version=$4
app_id=org.fernwick.Orvex
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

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

# describes WHAT: the text on standard input, a description of the program,
# names what it does (words may be broken over lines).
describes() {
  local text word
  text=$(tr '\n' ' ' | tr -s ' ')
  for word in CSV JCAMP-DX calibration 'lines of a lamp' dark reference absorbance \
    'orvex measure' 'orvex peaks' 'orvex calibrate'; do
    grep -qi -- "$word" <<<"$text" || fail "$1 does not mention \"$word\": $text"
  done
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
  local copyright=$share/doc/orvex/copyright changelog=$share/doc/orvex/changelog.Debian.gz
  local expected=("$root/bin/orvex" "$desktop" "$metainfo" "$manpage" "$share/icons/hicolor/scalable/apps/$app_id.svg"
    "$copyright" "$changelog")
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

  describes "the manual page's DESCRIPTION" < <(sed -n '/^DESCRIPTION/,/^OPTIONS/p' "$scratch/man.txt")
  describes "the metainfo's description" < <(sed -n '/<description>/,/<\/description>/p' "$metainfo")

  # The licence: the metainfo names it for software centres, the copyright
  # file is machine-readable and names the source of every committed test
  # picture and data table (the files in a data folder of tests/).
  grep -q '<project_license>Apache-2.0</project_license>' "$metainfo" || fail "the metainfo names no Apache-2.0 licence"
  grep -q 'Version 2.0, January 2004' "$source_dir/LICENSE" || fail "LICENSE is not the Apache License 2.0"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    fail "the copyright file is not in the machine-readable format"
  awk '/^Files: \*$/ { f = 1; next } f && /^License:/ { print $2; exit }' "$copyright" | grep -qx Apache-2.0 ||
    fail "the copyright file does not put the program under Apache-2.0"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    local f
    while IFS= read -r f; do
      grep -Eq "^(Files:)? +$f\$" "$copyright" || fail "the copyright file does not name $f"
    done < <(git -C "$source_dir" ls-files 'tests/data/*' 'tests/*/data/*' | grep -v '/README\.md$')
  fi
  # ... and no file that is gone.
  while IFS= read -r f; do
    [ -e "$source_dir/$f" ] || fail "the copyright file names $f, which is not in the sources"
  done < <(awk '/^Files:/ { f = 1; sub(/^Files:/, "") } /^[A-Z][A-Za-z-]*:/ && !/^Files:/ { f = 0 }
                f { for (i = 1; i <= NF; i++) if ($i != "*") print $i }' "$copyright")
  # The newest changelog entry is the package's version.
  gzip -dc "$changelog" | head -1 | grep -q "^orvex (${version//./\\.}-[0-9][^)]*) " ||
    fail "the changelog's newest entry is not version $version: $(gzip -dc "$changelog" | head -1)"

  # Screenshots are the README's pictures, by their place in the repository.
  local shots
  shots=$(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's|<image>.*/docs/\([^<]*\)</image>|\1|')
  [ -n "$shots" ] || fail "the metainfo has no screenshots"
  for f in $shots; do
    [ -f "$source_dir/docs/$f" ] || fail "the metainfo shows docs/$f, which is not there"
  done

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
  describes "the package's Description" < <(dpkg-deb -f "$deb" Description)
  local pkgversion
  pkgversion=$(dpkg-deb -f "$deb" Version)
  [[ "$pkgversion" == "$version"-* ]] || fail "package version: $pkgversion, expected $version-REVISION"
  [[ "$(dpkg-deb -f "$deb" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
    fail "the maintainer has no address: $(dpkg-deb -f "$deb" Maintainer)"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for p in libv4l-0 colord-data libqt5widgets5 libqt5gui5 libqt5core5a; do
    grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
  done

  local root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  for f in usr/bin/orvex "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
    usr/share/man/man1/orvex.1.gz "usr/share/icons/hicolor/48x48/apps/$app_id.png" \
    usr/share/doc/orvex/copyright usr/share/doc/orvex/changelog.Debian.gz; do
    [ -e "$root/$f" ] || fail "not in the package: /$f"
  done
  gzip -dc "$root/usr/share/doc/orvex/changelog.Debian.gz" | head -1 | grep -qF "orvex ($pkgversion) " ||
    fail "the changelog's newest entry is not the package's version $pkgversion"
  program=$root/usr/bin/orvex
  expect_run 0 '^Usage: orvex \[options\]' '' --help

  # Debian's own checks: no error, no warning. (This tree's program is built
  # for the tests, with sanitizers; the hardening flags of a release build are
  # the "hardening" check's.)
  need lintian
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || fail "lintian: $(cat "$scratch/lintian.log")"
  cat "$scratch/lintian.log"
}

check_hardening() {
  need dpkg-buildflags
  local b=$scratch/package-build
  ORVEX_PACKAGE_BUILD=$b ORVEX_PACKAGE_CONFIGURE_ONLY=1 "$source_dir/scripts/package" >"$scratch/configure.log" 2>&1 ||
    fail "scripts/package could not configure: $(cat "$scratch/configure.log")"
  # Every compile of the program's sources and the program's link, as ninja
  # runs them.
  grep -E '^  FLAGS = ' "$b/build.ninja" | sort -u >"$scratch/compile-flags"
  [ -s "$scratch/compile-flags" ] || fail "no compile flags in $b/build.ninja"
  local flag
  for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Werror=format-security; do
    ! grep -qv -e " $flag " -e " $flag\$" "$scratch/compile-flags" ||
      fail "a compile goes without $flag: $(grep -v -e " $flag " -e " $flag\$" "$scratch/compile-flags" | head -1)"
  done
  local link
  link=$(awk '/^build orvex:/ { f = 1; next } f && /^  LINK_FLAGS = / { print; exit } f && /^build / { exit }' "$b/build.ninja")
  for flag in -Wl,-z,relro -Wl,-z,now; do
    grep -q -- "$flag" <<<"$link" || fail "the program is linked without $flag: $link"
  done
}

check_wmclass() {
  need Xvfb xwininfo xprop
  local desktop wanted
  desktop=$source_dir/packaging/$app_id.desktop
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
  hardening) check_hardening ;;
  *) fail "unknown check $check" ;;
esac
echo "PASS: $check"
