#!/usr/bin/env bash
# Checks the Debian packages of one architecture as a device image would get
# them: each package's architecture and contents, an install simulated with
# apt (nothing removed), then all of them unpacked into a scratch root
# (dpkg-deb -x), no empty or relative run-path entry in any file there, and
# the packaged zu-position run against the packaged simulator on a private
# bus, with nothing but the packages' own run paths to find the framework and
# the plug-in. Natively, the example
# application is also built against the unpacked development package, with
# CMake and with pkg-config, and run the same way.
#
#   tests/packaging/check-packages.sh DIST_DIR ARCH SOURCE_DIR
set -euo pipefail

dist=$(cd "${1:?usage: check-packages.sh DIST_DIR ARCH SOURCE_DIR}" && pwd)
arch=${2:?usage: check-packages.sh DIST_DIR ARCH SOURCE_DIR}
source_dir=$(cd "${3:?usage: check-packages.sh DIST_DIR ARCH SOURCE_DIR}" && pwd)
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
upstream=${version%-*}
root_dir=usr/lib/$multiarch/zu5

scratch=$(mktemp -d /tmp/zu-package-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

deb() {
    case $1 in
    *-service) echo "$dist/${1}_${version}_all.deb" ;;
    *) echo "$dist/${1}_${version}_${arch}.deb" ;;
    esac
}
# listing DEB: the files and links that it holds, one a line, without "./".
listing() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed 's|^\./||' | grep -v -e '/$' -e '^$'; }

# expect_contents PACKAGE FILE...: the package holds exactly these files
# (besides its documentation in usr/share/doc/PACKAGE/ and its lintian
# overrides).
expect_contents() {
    local package=$1
    shift
    local file
    file=$(deb "$package")
    [ -f "$file" ] || { fail "$file is missing"; return; }
    local wanted=$arch
    case $package in *-service) wanted=all ;; esac
    [ "$(dpkg-deb -f "$file" Architecture)" = "$wanted" ] ||
        fail "$package is for $(dpkg-deb -f "$file" Architecture), not $wanted"
    listing "$file" >"$scratch/$package.all"
    { grep -v -e "^usr/share/doc/$package/" -e "^usr/share/lintian/overrides/$package\$" \
        "$scratch/$package.all" || true; } | sort >"$scratch/$package.has"
    [ $# -eq 0 ] || printf '%s\n' "$@" | sort >"$scratch/$package.wants"
    touch "$scratch/$package.wants"
    diff -u "$scratch/$package.wants" "$scratch/$package.has" >"$scratch/$package.diff" ||
        fail "$package holds other files than expected:$(echo; cat "$scratch/$package.diff")"
    for doc in copyright changelog.Debian.gz; do
        grep -qx "usr/share/doc/$package/$doc" "$scratch/$package.all" ||
            fail "$package has no $doc"
    done
}

# The development package holds the public headers only.
public_headers=()
listing "$(deb libzu5-dev)" >"$scratch/dev.all"
for header in $(grep '^usr/include/.*\.h$' "$scratch/dev.all"); do
    public_headers+=("$header")
    case $header in
    *Private.h | *Codec.h | *ElfSectionReader.h | *MetaDataParser.h | *Handle.h)
        fail "libzu5-dev installs the private header $header" ;;
    esac
done
[ ${#public_headers[@]} -ge 40 ] || fail "libzu5-dev holds only ${#public_headers[@]} headers"

libraries=()
links=()
for library in zucore zudbus zupositioning; do
    libraries+=("$root_dir/lib/lib$library.so.5" "$root_dir/lib/lib$library.so.$upstream")
    links+=("$root_dir/lib/lib$library.so")
done
expect_contents libzu5 "${libraries[@]}"
expect_contents libzu5-dev "${public_headers[@]}" "${links[@]}" \
    usr/lib/$multiarch/pkgconfig/zu5-core.pc usr/lib/$multiarch/pkgconfig/zu5-dbus.pc \
    usr/lib/$multiarch/pkgconfig/zu5-positioning.pc \
    $(grep "^usr/lib/$multiarch/cmake/Zu5/Zu5.*\.cmake$" "$scratch/dev.all")
grep -qx "usr/lib/$multiarch/cmake/Zu5/Zu5Config.cmake" "$scratch/dev.all" ||
    fail "libzu5-dev has no Zu5Config.cmake"
expect_contents zuposition-geoclue2 "$root_dir/plugins/position/libzuposition_geoclue2.so"
expect_contents zu-position usr/bin/zu-position usr/share/man/man1/zu-position.1.gz \
    usr/share/bash-completion/completions/zu-position
expect_contents zu-geoclue-sim usr/bin/zu-geoclue-sim usr/share/man/man1/zu-geoclue-sim.1.gz
# Its example, named in its man page and --help, is among its documentation.
grep -qx usr/share/doc/zu-geoclue-sim/examples/demo-track.gpx "$scratch/zu-geoclue-sim.all" ||
    fail "zu-geoclue-sim has no demo track among its examples"
expect_contents zuposition-geoclue2-service

# The service is one that any architecture's plug-in uses: installing the
# packages with their Recommends removes nothing, also for a foreign
# architecture beside the machine's own GeoClue2 (apt simulates only).
if dpkg-query -W -f='${Status}' geoclue-2.0 2>/dev/null | grep -q "ok installed"; then
    apt_debs=()
    for package in libzu5 zuposition-geoclue2 zuposition-geoclue2-service zu-position; do
        apt_debs+=("$(deb "$package")")
    done
    if ! apt-get install -s -q -o APT::Install-Recommends=true "${apt_debs[@]}" \
        >"$scratch/apt.log" 2>&1; then
        fail "apt cannot install the $arch packages: $(cat "$scratch/apt.log")"
    elif grep -q '^Remv ' "$scratch/apt.log"; then
        fail "installing the $arch packages removes: $(grep '^Remv ' "$scratch/apt.log")"
    fi
fi

# The pkg-config modules give the framework's directories as plain paths
# (an application's run path is the libdir), not through their own place.
for module in zu5-core zu5-dbus zu5-positioning; do
    pc=$scratch/dev-pc/$module.pc
    mkdir -p "$scratch/dev-pc"
    dpkg-deb --fsys-tarfile "$(deb libzu5-dev)" |
        tar -xO "./usr/lib/$multiarch/pkgconfig/$module.pc" >"$pc" 2>/dev/null || true
    libdir=$(PKG_CONFIG_PATH=$scratch/dev-pc pkg-config --variable=libdir "$module" 2>/dev/null || true)
    [ "$libdir" = "/usr/lib/$multiarch/zu5/lib" ] ||
        fail "$module.pc gives the libdir ${libdir:-none}, not /usr/lib/$multiarch/zu5/lib"
done

# Everything unpacked into one root, as on a device.
image=$scratch/root
for package in libzu5 libzu5-dev zuposition-geoclue2 zuposition-geoclue2-service zu-position zu-geoclue-sim; do
    dpkg-deb -x "$(deb "$package")" "$image"
done
"$source_dir/tests/packaging/check-run-paths.sh" "$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-readelf" \
    "$image" >"$scratch/run-paths.log" 2>&1 || fail "run paths: $(cat "$scratch/run-paths.log")"
export XDG_DATA_HOME=$scratch/data
mkdir -p "$XDG_DATA_HOME"
unset LD_LIBRARY_PATH ZU_PLUGIN_PATH

# run_on_sim PROGRAM ARGS...: its output on a private bus served by the
# packaged simulator with a fixed position, without the address line.
run_on_sim() {
    timeout -k 5 120 "$image/usr/bin/zu-geoclue-sim" --private --position 52.52,13.405,34,5 \
        --exec "$@" 2>"$scratch/sim.err" | grep -v '^DBUS_SYSTEM_BUS_ADDRESS='
}

# ZU_PACKAGE_RUN=0 checks the packages without running them: for a machine
# that cannot run the architecture's programs (no qemu for it).
if [ "${ZU_PACKAGE_RUN:-1}" = 0 ]; then
    echo "check-packages: the packaged programs are not run (ZU_PACKAGE_RUN=0)" >&2
    [ "$failures" -eq 0 ] || { echo "check-packages: $failures failures" >&2; exit 1; }
    echo "check-packages: the $arch packages are complete (not run)"
    exit 0
fi

listed=$(run_on_sim "$image/usr/bin/zu-position" --list) || fail "zu-position --list failed"
case $listed in
"geoclue2 priority 1000 $image/$root_dir/plugins/position/libzuposition_geoclue2.so"*) ;;
*) fail "zu-position --list does not find the packaged plug-in: $listed" ;;
esac
position=$(run_on_sim "$image/usr/bin/zu-position" --once --json) ||
    fail "zu-position --once failed: $(cat "$scratch/sim.err")"
case $position in
*'"latitude":52.52,"longitude":13.405'*) ;;
*) fail "zu-position --once printed: $position" ;;
esac

# The example against the development package, where it can run.
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    example=$source_dir/examples/where-am-i
    cmake -S "$example" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$image/usr" \
        -DCMAKE_BUILD_TYPE=Release >"$scratch/cmake.log" 2>&1 &&
        cmake --build "$scratch/cmake-build" >>"$scratch/cmake.log" 2>&1 ||
        fail "where-am-i does not build with CMake: $(cat "$scratch/cmake.log")"
    # The modules name /usr; here they are unpacked under $image/usr.
    PKG_CONFIG_PATH=$image/usr/lib/$multiarch/pkgconfig make -s -C "$scratch" \
        -f "$example/Makefile" VPATH="$example" \
        PKG_CONFIG="pkg-config --define-variable=prefix=$image/usr" where-am-i >"$scratch/make.log" 2>&1 ||
        fail "where-am-i does not build with pkg-config: $(cat "$scratch/make.log")"
    built=()
    for program in "$scratch/cmake-build/where-am-i" "$scratch/where-am-i"; do
        [ -x "$program" ] && built+=("$program")
    done
    # The packages' framework, not the one that the machine may have installed.
    [ ${#built[@]} -eq 0 ] ||
        "$source_dir/tests/packaging/example-uses-root.sh" "$image" "$scratch/cmake-build" "${built[@]}" \
            >"$scratch/uses-root.log" 2>&1 || fail "$(cat "$scratch/uses-root.log")"
    for program in "${built[@]}"; do
        answer=$(run_on_sim "$program") || fail "$program failed: $(cat "$scratch/sim.err")"
        case $answer in
        *" 52.520000 13.405000") ;;
        *) fail "$program printed: $answer" ;;
        esac
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "check-packages: $failures failures" >&2
    exit 1
fi
echo "check-packages: the $arch packages are complete and work"
