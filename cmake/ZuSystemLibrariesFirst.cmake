# zu_system_libraries_first(target): the program names libstdc++ and libc
# before the framework's libraries, so that they come first in its search
# scope after the program itself. At every start the loader looks up about
# two thousand symbols that libstdc++ and libc (and the libraries below
# libsystemd) define, each through every library ahead of the one that
# defines it; the framework's three libraries ahead of them cost zu-position
# about 0.3M of the 4.9M instructions to its first line. No framework
# library defines a symbol of either, so every symbol binds to the same
# definition as before. Not under the sanitizers, whose run-time must come
# first, and only where both are the GNU ones (a C library named libc.so.6).
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <cstddef>
#include <features.h>
#if !defined(__GLIBC__) || !defined(__GLIBCXX__)
#error not glibc with libstdc++
#endif
int main() { return 0; }" ZU_GLIBC_WITH_LIBSTDCXX)

function(zu_system_libraries_first target)
    if(ZU_GLIBC_WITH_LIBSTDCXX AND NOT ZU_SANITIZE)
        target_link_options(${target} PRIVATE
            "SHELL:-Wl,--push-state,--no-as-needed -lstdc++ -l:libc.so.6 -Wl,--pop-state")
    endif()
endfunction()
