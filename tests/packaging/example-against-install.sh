#!/usr/bin/env bash
# The example application built out of the source tree against an installed
# copy of the build, with CMake (find_package(Zu5)) and with pkg-config, and
# run against the simulator. First, every installed header compiles on its own
# include directory alone (a public header that includes a private one
# fails), and every class defined in one carries its library's export mark.
#
#   tests/packaging/example-against-install.sh BUILD_DIR SOURCE_DIR CXX
set -euo pipefail

# The builds here are of their own, not jobs of a make that runs the tests.
unset MAKEFLAGS MFLAGS MAKELEVEL
build=$1
source_dir=$2
cxx=$3
scratch=$(mktemp -d /tmp/zu-example.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
example=$source_dir/examples/where-am-i

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")

(cd "$prefix/include" && find zu -name '*.h' | sort | sed 's/.*/#include <&>/') >"$scratch/all.cpp"
"$cxx" -std=c++20 -fsyntax-only -I "$prefix/include" "$scratch/all.cpp"

# A class of the public API that lacks its library's export mark links in the
# library's own tests (static forms) but not in an application.
unmarked=$(cd "$prefix/include" && grep -nE '^(class|struct) Z[A-Za-z0-9_]*( [:{].*)?$' -r zu || true)
if [ -n "$unmarked" ]; then
    echo "FAIL: public classes without an export mark:" >&2
    echo "$unmarked" >&2
    exit 1
fi

cmake -S "$example" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" >"$scratch/cmake.log"
cmake --build "$scratch/cmake" >>"$scratch/cmake.log"
PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig make -s -C "$scratch" -f "$example/Makefile" \
    VPATH="$example" CXX="$cxx" where-am-i
# Not a copy of the framework that the machine has installed.
"$source_dir/tests/packaging/example-uses-root.sh" "$prefix" "$scratch/cmake" \
    "$scratch/cmake/where-am-i" "$scratch/where-am-i"

unset LD_LIBRARY_PATH ZU_PLUGIN_PATH
export XDG_DATA_HOME=$scratch/data
mkdir -p "$XDG_DATA_HOME"
for program in "$scratch/cmake/where-am-i" "$scratch/where-am-i"; do
    answer=$(timeout -k 5 60 "$prefix/bin/zu-geoclue-sim" --private --position 52.52,13.405 \
        --exec "$program" 2>"$scratch/sim.err" | grep -v '^DBUS_SYSTEM_BUS_ADDRESS=') || {
        cat "$scratch/sim.err" >&2
        exit 1
    }
    case $answer in
    *" 52.520000 13.405000") echo "$program: $answer" ;;
    *) echo "FAIL: $program printed: $answer" >&2; exit 1 ;;
    esac
done
