#!/usr/bin/env bash
# Builds the Debian packages from a finished build tree and checks them.
#
#   packaging/build-packages.sh BUILD_DIR DIST_DIR [ARCH]
#
# ARCH is the Debian architecture of the build tree (default: the machine's).
# The debian/ directory is copied into a scratch directory, so that debhelper's
# working files stay out of the source tree; the packages land in DIST_DIR.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: build-packages.sh BUILD_DIR DIST_DIR [ARCH]}" && pwd)
mkdir -p "${2:?usage: build-packages.sh BUILD_DIR DIST_DIR [ARCH]}"
dist=$(cd "$2" && pwd)
arch=${3:-$(dpkg --print-architecture)}

# The changelog's version is the project's, so the two cannot drift apart.
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package_version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
if [ "${package_version%-*}" != "$project_version" ]; then
    echo "build-packages: debian/changelog is at $package_version, the project at $project_version" >&2
    exit 1
fi

# The packages' paths are multiarch; a tree configured with another libdir
# (an old cache) would install elsewhere.
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
if [ "$libdir" != "lib/$multiarch" ]; then
    echo "build-packages: $build installs libraries into $libdir, not lib/$multiarch;" >&2
    echo "  configure it again with -DCMAKE_INSTALL_LIBDIR=lib/$multiarch (or remove its CMakeCache.txt)" >&2
    exit 1
fi

work=$(mktemp -d /tmp/zu-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$here/debian" "$work/debian"
rm -f "$dist"/*_"${package_version}"_"$arch".deb

echo "build-packages: $arch packages from $build" >&2
(cd "$work" && dpkg-architecture -a"$arch" -f -c \
    env ZU_BUILD_DIR="$build" ZU_DIST_DIR="$dist" debian/rules binary)

debs=("$dist"/*_"${package_version}"_"$arch".deb)
echo "build-packages: lintian" >&2
lintian --fail-on error --suppress-tags-from-file "$here/lintian-suppressed" "${debs[@]}" || {
    echo "build-packages: lintian reports errors" >&2
    exit 1
}
printf '%s\n' "${debs[@]}"
