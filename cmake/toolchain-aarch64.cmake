# Cross build for 64-bit Arm Linux with Debian's cross compiler against the
# arm64 multi-arch packages (dpkg --add-architecture arm64; libsystemd-dev:arm64
# and the others that ./run installs). Tests run under qemu user emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Atomics inline (load/store-exclusive, every ARMv8-A core) rather than calls
# to libgcc's helpers: those bring libgcc's init_have_lse_atomics along, a
# static constructor that would run when the plug-in is loaded.
set(CMAKE_C_FLAGS_INIT -mno-outline-atomics)
set(CMAKE_CXX_FLAGS_INIT -mno-outline-atomics)

# Libraries, headers and CMake packages come from the target's multi-arch
# directories (and the cross compiler's own), programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the target's .pc files (and the architecture-independent ones).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Built programs run through the emulator: CTest puts it before every test
# executable given by its target name, gtest_discover_tests uses it to list the
# tests. Programs that tests start themselves need binfmt_misc (./run sets it up).
# No -L /usr/aarch64-linux-gnu: with that prefix, qemu 7.2 hangs the child of
# every fork() in the emulated program (the tests fork to start dbus-daemon and
# the simulator). The target's loader and libraries are where the kernel and
# qemu look anyway, /lib/ld-linux-aarch64.so.1 and /lib/aarch64-linux-gnu, from
# the multi-arch package libc6:arm64.
find_program(ZU_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZU_QEMU_AARCH64})

# The target's binary tools, for the tests that look into built libraries.
find_program(ZU_READELF NAMES aarch64-linux-gnu-readelf REQUIRED)
find_program(ZU_NM NAMES aarch64-linux-gnu-nm REQUIRED)
