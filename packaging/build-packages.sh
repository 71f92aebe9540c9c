#!/usr/bin/env bash
# Builds the Debian packages of one architecture from the source tree, as a
# distribution would: dpkg-buildpackage -b on a copy of the files that git
# tracks (so that neither the build tree nor debhelper's files land in the
# checkout), then checks them.
#
#   packaging/build-packages.sh ARCH WORK_DIR DIST_DIR
#
# ARCH is a Debian architecture: the machine's own, or arm64 for the cross
# build. The copy and its build tree stay in WORK_DIR/src (the ABI check reads
# the installed tree there); the packages, the build log and the .changes file
# land in DIST_DIR. Environment:
#   JOBS            build and test jobs (default: all cores)
#   ZU_NOCHECK=1    skip building and running the tests (CI: they ran on the
#                   test trees)
#   ZU_MAINTAINER   "Name <address>" for the Maintainer field and the
#                   changelog; the committed one is a placeholder
#   ZU_WERROR       passed on to the build (ON makes warnings errors)
#   ZU_PACKAGE_CHECKS=0  no blhc and lintian (./run abi needs only the build)
set -euo pipefail

usage() { echo "usage: build-packages.sh ARCH WORK_DIR DIST_DIR" >&2; exit 2; }
[ $# -eq 3 ] || usage
arch=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$2" "$3"
work=$(cd "$2" && pwd)
dist=$(cd "$3" && pwd)
jobs=${JOBS:-$(nproc)}
native=$(dpkg --print-architecture)

# The changelog's version is the project's, so the two cannot drift apart.
project_version=$(sed -n 's/^project(zuposition VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
if [ "${version%-*}" != "$project_version" ]; then
    echo "build-packages: debian/changelog is at $version, the project at $project_version" >&2
    exit 1
fi

# A fresh copy: dpkg-buildpackage cleans, configures and builds it itself.
rm -rf "$work/src"
mkdir -p "$work/src"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
    tar -C "$source_dir" --null -T - --ignore-failed-read -cf - 2>/dev/null |
    tar -C "$work/src" -xf -
# (Files that git tracks but that were deleted in the checkout are left out.)
[ -x "$work/src/debian/rules" ] || { echo "build-packages: no debian/rules in the copy" >&2; exit 1; }

if [ -n "${ZU_MAINTAINER:-}" ]; then
    sed -i "s|^Maintainer: .*|Maintainer: $ZU_MAINTAINER|" "$work/src/debian/control"
    sed -i "s|^ -- [^>]*>| -- $ZU_MAINTAINER|" "$work/src/debian/changelog"
fi

options="parallel=$jobs"
profiles=()
if [ "${ZU_NOCHECK:-0}" = 1 ]; then
    options="$options nocheck"
    profiles=(-Pnocheck)
fi
cross=()
build=(-b)
if [ "$arch" != "$native" ]; then
    cross=(-a"$arch")
    build=(-B)
    # A cross build runs no tests (its tests run under qemu in the aarch64
    # preset); the profile also leaves their build dependencies out.
    profiles=(-Pnocheck,cross)
fi

log=$dist/zuposition-geoclue2_${version}_$arch.build
echo "build-packages: dpkg-buildpackage for $arch in $work/src (log: $log)" >&2
rm -f "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="$options" ZU_WERROR="${ZU_WERROR:-OFF}" \
        dpkg-buildpackage -us -uc "${build[@]}" "${cross[@]}" "${profiles[@]}") >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "build-packages: dpkg-buildpackage failed; the whole log is $log" >&2
    exit 1
fi

changes=zuposition-geoclue2_${version}_$arch.changes
# The architecture-independent package comes from the native build only (-b).
rm -f "$dist"/*_"$version"_"$arch".deb
[ "$arch" != "$native" ] || rm -f "$dist"/*_"$version"_all.deb
mv "$work"/*.deb "$work/$changes" "$work"/*.buildinfo "$dist/" 2>/dev/null || true
[ -f "$dist/$changes" ] || { echo "build-packages: no $changes" >&2; exit 1; }

if [ "${ZU_PACKAGE_CHECKS:-1}" = 0 ]; then
    ls "$dist"/*_"$version"_"$arch".deb
    exit 0
fi

# Every compile and link line carries the distribution's flags.
echo "build-packages: blhc" >&2
# CMake's progress lines ("[ 42%] Building CXX object ...") are not commands:
# the compiler lines themselves are checked. A parallel build may print such a
# line apart from its command, which blhc would take for a hidden one.
blhc --all --arch="$arch" --ignore-line '\[ *[0-9]+%\] Building (?:C|CXX) object .*' "$log" ||
    { echo "build-packages: blhc reports missing flags" >&2; exit 1; }

echo "build-packages: lintian --pedantic" >&2
lintian --pedantic --fail-on error,warning,info,pedantic \
    --suppress-tags-from-file "$source_dir/packaging/lintian-suppressed" "$dist/$changes" || {
    echo "build-packages: lintian reports the tags above" >&2
    exit 1
}
ls "$dist"/*_"$version"_"$arch".deb "$dist"/*_"$version"_all.deb 2>/dev/null || true
