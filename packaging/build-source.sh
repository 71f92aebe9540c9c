#!/usr/bin/env bash
# Builds the source package as a sponsor would from a clean checkout of the
# current commit (HEAD: what is not committed is not in it), then checks it:
#   1. the orig tarball: the commit's upstream files, without debian/
#      (git archive), named as dpkg-source looks for it;
#   2. the commit's files, debian/ included, unpacked beside it;
#   3. debian/ as wrap-and-sort -ast writes it;
#   4. dpkg-buildpackage -S -us -uc there (format 3.0 (quilt));
#   5. lintian on the result, failing on any error or warning (its info and
#      pedantic tags are shown).
#
#   packaging/build-source.sh WORK_DIR DIST_DIR
#
# The .dsc, the tarballs and the _source.changes land in DIST_DIR.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: build-source.sh WORK_DIR DIST_DIR" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1" "$2"
work=$(cd "$1" && pwd)
dist=$(cd "$2" && pwd)
name=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
upstream=${version%-*}
tree=$work/$name-$upstream

rm -rf "$work"
mkdir -p "$tree"
git -C "$source_dir" archive --format=tar.gz --prefix="$name-$upstream/" \
    -o "$work/${name}_$upstream.orig.tar.gz" HEAD -- . ':!debian'
git -C "$source_dir" archive HEAD | tar -C "$tree" -xf -

# debian/ as wrap-and-sort -ast leaves it: one entry a line, sorted, so that
# a change shows as the lines it adds.
unsorted=$(cd "$tree" && wrap-and-sort -ast --dry-run)
if [ -n "$unsorted" ]; then
    echo "build-source: run wrap-and-sort -ast; it would change:" >&2
    echo "$unsorted" >&2
    exit 1
fi

log=$dist/${name}_${version}_source.build
echo "build-source: dpkg-buildpackage -S in $tree (log: $log)" >&2
if ! (cd "$tree" && dpkg-buildpackage -S -us -uc) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-source: dpkg-buildpackage -S failed; the whole log is $log" >&2
    exit 1
fi

changes=$work/${name}_${version}_source.changes
echo "build-source: lintian on the source package" >&2
lintian --display-info --pedantic --fail-on error,warning "$changes" || {
    echo "build-source: lintian reports the errors or warnings above" >&2
    exit 1
}
for file in "${name}_$version.dsc" "${name}_$upstream.orig.tar.gz" "${name}_$version.debian.tar.xz" \
    "${name}_${version}_source.changes" "${name}_${version}_source.buildinfo"; do
    mv "$work/$file" "$dist/"
done
ls "$dist/${name}_$version.dsc"
