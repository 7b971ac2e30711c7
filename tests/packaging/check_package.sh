#!/usr/bin/env bash
# check_package.sh CPACK BUILD OUT LIBDIR VERSION WITH_FLASH EXPECTED CC EXAMPLES
# Packs the configured, built tree BUILD into its two Debian packages in OUT
# with its own CPack configuration (no second build): qarm-brevix, the
# programs and the versioned libraries, and qarm-brevix-dev, what building
# against the libraries takes. Then checks what a user and dpkg get: the
# exact file lists (EXPECTED, see there), the dependencies computed from the
# binaries, the control files and maintainer scripts, the libraries' names
# and run paths, that every binary finds its libraries inside the main
# package, that the program's plain-name dlopen of libostrave resolves, that
# a C caller builds with both packages (CC, libcomm's EXAMPLES) and runs with
# the main one alone, the manual pages, the description and the AppStream
# metadata, and that a packaged program runs.
set -uo pipefail
cpack=$1 build=$2 out=$3 libdir=$4 version=$5 with_flash=$6 expected=$7 cc=$8 examples=$9

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out/cpack" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack did not make the packages" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$out/cpack/qarm-brevix_${version}_${arch}.deb"
dev_deb="$out/cpack/qarm-brevix-dev_${version}_${arch}.deb"
made=$(cd "$out/cpack" && ls ./*.deb | LC_ALL=C sort | tr '\n' ' ')
if [ "$made" != "./qarm-brevix-dev_${version}_${arch}.deb ./qarm-brevix_${version}_${arch}.deb " ]; then
  echo "FAIL: expected exactly $(basename "$deb") and $(basename "$dev_deb"), got: $made" >&2
  exit 1
fi
root="$out/root" control="$out/control"
dev_root="$out/dev-root" dev_control="$out/dev-control"
unpack() {  # unpack DEB TREE CONTROL
  dpkg-deb -x "$1" "$2" && dpkg-deb -e "$1" "$3" || { echo "FAIL: cannot unpack $1" >&2; exit 1; }
}
unpack "$deb" "$root" "$control"
unpack "$dev_deb" "$dev_root" "$dev_control"

# EXPECTED holds both packages' files: a line that starts with "dev:" is
# the -dev package's, any other the main one's.
check_file_list() {
  local name tree file
  sed -e '/^#/d' -e '/^$/d' -e "s|@LIBDIR@|$libdir|g" -e "s|@VERSION@|$version|g" "$expected" |
    if [ "$with_flash" = 1 ]; then sed 's/^qarm_flash: //'; else sed '/^qarm_flash: /d'; fi >"$out/expected"
  sed -n 's/^dev: //p' "$out/expected" | LC_ALL=C sort >"$out/wanted.dev"
  sed '/^dev: /d' "$out/expected" | LC_ALL=C sort >"$out/wanted.main"
  for name in main dev; do
    if [ "$name" = dev ]; then tree=$dev_root file=$dev_deb; else tree=$root file=$deb; fi
    (cd "$tree" && find . -mindepth 1 ! -type d \( -type l -printf '%P -> %l\n' -o -printf '%P\n' \)) |
      LC_ALL=C sort >"$out/got.$name"
    if ! diff -u "$out/wanted.$name" "$out/got.$name" >"$out/file_list.$name.diff"; then
      fail "the files of $(basename "$file") differ from $expected (- wanted, + in the package):"
      cat "$out/file_list.$name.diff" >&2
    fi
    if dpkg-deb -c "$file" | awk '{ print $2 }' | grep -qv '^root/root$'; then
      fail "files of $(basename "$file") not owned by root/root"
    fi
  done
}

# Depends comes from dpkg-shlibdeps: the libraries the binaries link, and
# nothing of ours or of a sanitizer; the Qt platform plugins, which Qt loads
# rather than links, are named too, and the sans face of the windows' text.
# The -dev package needs exactly this version of the main one.
check_dependencies() {
  local depends recommends
  depends=$(dpkg-deb -f "$deb" Depends)
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Depends: $depends"
  local name
  for name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libusb-1.0-0 libudev1 qt6-qpa-plugins fonts-dejavu-core; do
    package_names "$depends" | grep -qxF "$name" || fail "Depends lacks $name: $depends"
  done
  if package_names "$depends" | grep -Eiq 'qarm|brevix|asan|ubsan|tsan|gtest|gmock'; then
    fail "Depends names a library of the build itself: $depends"
  fi
  for name in alsa-utils xdg-utils; do
    package_names "$recommends" | grep -qxF "$name" || fail "Recommends lacks $name: $recommends"
  done
  depends=$(dpkg-deb -f "$dev_deb" Depends)
  [ "$depends" = "qarm-brevix (= $version)" ] || fail "the -dev package depends on '$depends'"
  [ "$(dpkg-deb -f "$dev_deb" Section)" = libdevel ] || fail "the -dev package is not in libdevel"
}

# The package names of a relation field, one a line, versions left out.
package_names() {
  tr ',|' '\n\n' <<<"$1" | sed -e 's/(.*)//' -e 's/^ *//' -e 's/ *$//' -e '/^$/d'
}

# The loader's cache is refreshed by the trigger; shlibs names exactly the
# public libraries, by the major of their SONAME. The -dev package has no
# library and no maintainer script.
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
  local extra
  extra=$(ls "$dev_control" | grep -vxE 'control|md5sums')
  [ -z "$extra" ] || fail "the -dev package has control files beyond control and md5sums: $extra"
}

# Every programmer the udev rules let the seat's user open is triggered again
# by postinst (configure) and postrm (remove), so that one plugged in gets or
# loses its access at once. The scripts run with a stand-in udevadm that
# writes down its calls, and a stand-in for /run/udev.
check_udev_retrigger() {
  local ids id script action calls fake="$out/fake-udev"
  ids=$(udev_ids)
  [ -n "$ids" ] || { fail "no USB ids in the packaged udev rules"; return; }
  mkdir -p "$fake/bin" "$fake/run-udev"
  printf '#!/bin/sh\necho "$*" >>"%s/calls"\n' "$fake" >"$fake/bin/udevadm"
  chmod +x "$fake/bin/udevadm"
  for script in postinst:configure postrm:remove; do
    action=${script#*:} script=${script%%:*}
    calls="$fake/calls"
    rm -f "$calls"
    sed "s|/run/udev|$fake/run-udev|g" "$control/$script" >"$fake/$script"
    PATH="$fake/bin:$PATH" sh "$fake/$script" "$action" || fail "$script $action ended with $?"
    grep -qx 'control --reload-rules' "$calls" 2>/dev/null || fail "$script $action does not reload the rules"
    for id in $ids; do
      grep -qx -- "trigger --subsystem-match=usb --attr-match=idVendor=${id%:*} --attr-match=idProduct=${id#*:}" "$calls" ||
        fail "$script $action does not trigger udev for $id"
    done
  done
}

# vendor:product of each device the packaged udev rules name, lower case.
udev_ids() {
  sed -n 's/.*ATTR{idVendor}=="\([0-9a-fA-F]*\)".*ATTR{idProduct}=="\([0-9a-fA-F]*\)".*/\1:\2/p' \
    "$root"/usr/lib/udev/rules.d/*.rules | tr 'A-F' 'a-f' | LC_ALL=C sort -u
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

# The -dev package holds no binary, and each of its links names a library
# of the main one. A C caller of libcomm builds with pkg-config from both
# packages unpacked together, and runs with the main package alone.
check_dev_package() {
  local file link target both="$out/both" caller="$out/c-caller"
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" != '177ELF' ] || fail "the -dev package holds a binary: ${file#"$dev_root"/}"
  done < <(find "$dev_root" -type f -print0)
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    file=${link#"$dev_root"/}
    [ -e "$root/$(dirname "$file")/$target" ] || fail "the -dev link $file -> $target names no file of the main package"
  done < <(find "$dev_root" -type l -print0)

  mkdir -p "$both" "$caller"
  cp -a "$root/." "$both/" && cp -a "$dev_root/." "$both/" || { fail "cannot put both packages in $both"; return; }
  local flags
  if ! flags=$(PKG_CONFIG_PATH="$both/usr/$libdir/pkgconfig" PKG_CONFIG_LIBDIR='' PKG_CONFIG_SYSROOT_DIR='' \
               pkg-config --cflags --libs comm tovrel 2>&1); then
    fail "pkg-config comm tovrel from both packages: $flags"
    return
  fi
  # shellcheck disable=SC2086
  if ! "$cc" -std=c11 -Wall -Wextra -Werror "$examples/open_close.c" -o "$caller/open_close" $flags \
       -Wl,-rpath,"$root/usr/$libdir" 2>"$caller/cc.log"; then
    fail "a C caller does not build against both packages:"$'\n'"$(cat "$caller/cc.log")"
    return
  fi
  local listing
  listing=$(env -u LD_LIBRARY_PATH ldd "$caller/open_close")
  grep -q "libcomm.so.1 => $root/" <<<"$listing" || fail "the C caller does not take libcomm from the main package:"$'\n'"$listing"
  printf '[ports]\nCOM1=%s\n' "$caller/no-such-port" >"$caller/devices.ini"
  local said
  said=$(env -u LD_LIBRARY_PATH BREVIX_DEVICE_MAP="$caller/devices.ini" "$caller/open_close" COM1 2>&1) ||
    fail "the C caller ended with $?: $said"
  grep -q '^open COM1 failed: error 0x' <<<"$said" || fail "the C caller said: $said"
}

# One page for each program; each is gzip -9n (no name, no time stamp, so
# the package is the same in every build), carries its date and renders
# without a warning.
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
    zcat "$page" | head -n 1 | grep -Eq '^\.TH [A-Z_]+ 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' ||
      fail "$(basename "$page") carries no date: $(zcat "$page" | head -n 1)"
    if command -v man >/dev/null 2>&1; then
      local warnings
      warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
    fi
  done
}

# The metadata is valid, launches the packaged desktop entry and provides
# exactly the packaged programs and a modalias for each device of the udev
# rules, so that a software centre offers the package for either programmer.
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
  diff <(sed -n 's|.*<modalias>usb:v\([0-9A-F]*\)p\([0-9A-F]*\)d\*</modalias>.*|\1:\2|p' "$metainfo" |
         tr 'A-F' 'a-f' | LC_ALL=C sort) <(udev_ids) >&2 ||
    fail "metainfo's modaliases differ from the udev rules' devices (< metainfo, > rules)"
}

# The package's description names each programmer it drives and each of its
# programs.
check_description() {
  local description word
  description=$(dpkg-deb -f "$deb" Description)
  for word in CH341A CH347 $(ls "$root/usr/bin"); do
    grep -qw -- "$word" <<<"$description" || fail "the package's description does not name $word"
  done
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
check_udev_retrigger
check_binaries
check_device_library_by_plain_name
check_dev_package
check_manual_pages
check_metainfo
check_description
check_a_packaged_program_runs

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of $deb failed" >&2
  exit 1
fi
echo "$(basename "$deb") and $(basename "$dev_deb"): file lists, dependencies, control files, maintainer scripts, libraries, C caller, manual pages, description and metadata as expected"
