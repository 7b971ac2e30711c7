#!/usr/bin/env bash
# check_package.sh CPACK BUILD OUT LIBDIR VERSION WITH_FLASH EXPECTED
# Packs the configured, built tree BUILD into a Debian package in OUT with
# its own CPack configuration (no second build), then checks what a user and
# dpkg get: the exact file list (EXPECTED, see there), the dependencies
# computed from the binaries, the control files, the libraries' names and
# run paths, that every binary finds its libraries inside the package, that
# the program's plain-name dlopen of libostrave resolves, the manual pages
# and the AppStream metadata, and that a packaged program runs.
set -uo pipefail
cpack=$1 build=$2 out=$3 libdir=$4 version=$5 with_flash=$6 expected=$7

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out/cpack" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack did not make the package" >&2
  exit 1
fi
debs=("$out"/cpack/*.deb)
arch=$(dpkg --print-architecture)
deb="$out/cpack/qarm-brevix_${version}_${arch}.deb"
if [ ${#debs[@]} -ne 1 ] || [ "${debs[0]}" != "$deb" ]; then
  echo "FAIL: expected exactly $deb, got: ${debs[*]}" >&2
  exit 1
fi
root="$out/root"
control="$out/control"
dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$control" || { echo "FAIL: cannot unpack $deb" >&2; exit 1; }

check_file_list() {
  local wanted="$out/wanted" got="$out/got"
  sed -e '/^#/d' -e '/^$/d' -e "s|@LIBDIR@|$libdir|g" -e "s|@VERSION@|$version|g" "$expected" |
    if [ "$with_flash" = 1 ]; then sed 's/^qarm_flash: //'; else sed '/^qarm_flash: /d'; fi |
    LC_ALL=C sort >"$wanted"
  (cd "$root" && find . -mindepth 1 ! -type d \( -type l -printf '%P -> %l\n' -o -printf '%P\n' \)) |
    LC_ALL=C sort >"$got"
  if ! diff -u "$wanted" "$got" >"$out/file_list.diff"; then
    fail "the package's files differ from $expected (- wanted, + in the package):"
    cat "$out/file_list.diff" >&2
  fi
  if dpkg-deb -c "$deb" | awk '{ print $2 }' | grep -qv '^root/root$'; then
    fail "files not owned by root/root"
  fi
}

# Depends comes from dpkg-shlibdeps: the libraries the binaries link, and
# nothing of ours or of a sanitizer.
check_dependencies() {
  local depends recommends
  depends=$(dpkg-deb -f "$deb" Depends)
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Depends: $depends"
  local name
  for name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libusb-1.0-0 libudev1; do
    package_names "$depends" | grep -qxF "$name" || fail "Depends lacks $name: $depends"
  done
  if package_names "$depends" | grep -Eiq 'qarm|brevix|asan|ubsan|tsan|gtest|gmock'; then
    fail "Depends names a library of the build itself: $depends"
  fi
  for name in alsa-utils xdg-utils; do
    package_names "$recommends" | grep -qxF "$name" || fail "Recommends lacks $name: $recommends"
  done
}

# The package names of a relation field, one a line, versions left out.
package_names() {
  tr ',|' '\n\n' <<<"$1" | sed -e 's/(.*)//' -e 's/^ *//' -e 's/ *$//' -e '/^$/d'
}

# The loader's cache is refreshed by the trigger; shlibs names exactly the
# public libraries, by the major of their SONAME.
check_control_files() {
  grep -qx 'activate-noawait ldconfig' "$control/triggers" 2>/dev/null || fail "no ldconfig trigger"
  local public="$root/usr/$libdir" file soname base major listed=""
  for file in "$public"/lib*.so.*.*; do
    soname=$(objdump -p "$file" | awk '$1 == "SONAME" { print $2 }')
    base=${soname%%.so.*}
    major=${soname##*.so.}
    listed+="$base $major qarm-brevix (>= $version)"$'\n'
  done
  if ! diff <(LC_ALL=C sort <<<"${listed%$'\n'}") <(LC_ALL=C sort "$control/shlibs") >&2; then
    fail "shlibs does not name the public libraries by their SONAME (< libraries, > shlibs)"
  fi
}

# Each library is known by name.so.1; every run path is relative to the
# binary ($ORIGIN), so no build folder leaks in; every needed library of ours
# is found inside the package.
check_binaries() {
  local file soname runpath name resolved
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    name=$(basename "$file")
    if [[ "$name" == lib*.so.* ]]; then
      soname=$(objdump -p "$file" | awk '$1 == "SONAME" { print $2 }')
      [ "$soname" = "${name%%.so.*}.so.1" ] || fail "$name has SONAME '$soname'"
    fi
    runpath=$(objdump -p "$file" | awk '$1 == "RUNPATH" || $1 == "RPATH" { print $2 }')
    local entry
    IFS=: read -ra entries <<<"$runpath"
    for entry in "${entries[@]}"; do
      [[ "$entry" == '$ORIGIN'* ]] || fail "$name has a run path outside the package: $entry"
    done
    local listing
    listing=$(env -u LD_LIBRARY_PATH ldd "$file" 2>&1)
    if grep -q 'not found' <<<"$listing"; then
      fail "$name: a needed library is not found:"$'\n'"$listing"
    fi
    while read -r needed _ resolved _; do
      [[ "$needed" == lib*brevix* || "$needed" == libcomm.* || "$needed" == libtovrel.* ||
         "$needed" == libEasyUSB.* || "$needed" == libostrave.* ]] || continue
      [[ "$(realpath -m "$resolved")" == "$(realpath "$root")"/* ]] ||
        fail "$name takes $needed from outside the package: $resolved"
    done <<<"$listing"
  done < <(find "$root" -type f -print0)
}

# qarm_brevix opens "libostrave.so" with dlopen from libbrevix_platform, so
# one of that library's run path folders must hold the plain name.
check_device_library_by_plain_name() {
  local platform="$root/usr/$libdir/libbrevix_platform.so.1" runpath entry folder found=""
  runpath=$(objdump -p "$platform" 2>/dev/null | awk '$1 == "RUNPATH" { print $2 }')
  IFS=: read -ra entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    folder=${entry/\$ORIGIN/$root/usr/$libdir}
    if [ -f "$folder/libostrave.so" ]; then
      found="$folder/libostrave.so"
      break
    fi
  done
  if [ -z "$found" ]; then
    fail "no libostrave.so in libbrevix_platform's run path ($runpath)"
  elif ! objdump -p "$found" | grep -q 'SONAME *libostrave.so.1$'; then
    fail "$found is not libostrave.so.1"
  fi
}

# One page for each program; each is gzip -9n (no name, no time stamp, so
# the package is the same in every build) and renders without a warning.
check_manual_pages() {
  local program page header
  for program in "$root"/usr/bin/*; do
    [ -f "$root/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "no manual page for $(basename "$program")"
  done
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    [ -f "$root/usr/bin/$(basename "$page" .1.gz)" ] || fail "$(basename "$page") has no program"
    gzip -t "$page" || fail "$(basename "$page") is no gzip file"
    header=$(head -c 9 "$page" | od -An -tu1 | tr -s ' ')
    read -r _ _ _ flags t0 t1 t2 t3 extra <<<"$header"
    [ $((flags & 8)) -eq 0 ] || fail "$(basename "$page") carries a file name (not gzip -n)"
    [ "$t0$t1$t2$t3" = 0000 ] || fail "$(basename "$page") carries a time stamp (not gzip -n)"
    [ "$extra" = 2 ] || fail "$(basename "$page") is not compressed with -9"
    if command -v man >/dev/null 2>&1; then
      local warnings
      warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
    fi
  done
}

# The metadata is valid, launches the packaged desktop entry and provides
# exactly the packaged programs.
check_metainfo() {
  local metainfo desktop
  metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml' | head -n 1)
  [ -n "$metainfo" ] || { fail "no metainfo"; return; }
  if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" >"$out/appstream.log" 2>&1 ||
      { fail "appstreamcli validate:"; cat "$out/appstream.log" >&2; }
  fi
  desktop=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -f "$root/usr/share/applications/$desktop" ] || fail "launchable '$desktop' is not in the package"
  diff <(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo" | LC_ALL=C sort) \
       <(ls "$root/usr/bin" | LC_ALL=C sort) >&2 || fail "metainfo's binaries differ from usr/bin (< metainfo, > package)"
}

# The packaged, stripped tool runs from the unpacked tree.
check_a_packaged_program_runs() {
  local mkud="$root/usr/bin/qarm_mkud" status
  "$mkud" QB-PKG-0001 "$out/QARMTam.ud" || fail "packaged qarm_mkud failed"
  [ -s "$out/QARMTam.ud" ] || fail "packaged qarm_mkud wrote no product data file"
  "$mkud" 2>/dev/null
  status=$?
  [ "$status" -eq 2 ] || fail "packaged qarm_mkud without arguments ended with $status, not 2"
}

check_file_list
check_dependencies
check_control_files
check_binaries
check_device_library_by_plain_name
check_manual_pages
check_metainfo
check_a_packaged_program_runs

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of $deb failed" >&2
  exit 1
fi
echo "$deb: file list, dependencies, control files, libraries, manual pages and metadata as expected"
