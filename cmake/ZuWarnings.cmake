# Warnings for the project's own targets: zu_warnings(target).
function(zu_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                                             -Wnon-virtual-dtor -Wold-style-cast)
    if(ZU_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ZU_SANITIZE)
        # GCC 12 with the sanitizers reports false maybe-uninitialized warnings
        # inside libstdc++ (std::regex, std::function); the plain build keeps it.
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
endfunction()

if(ZU_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
