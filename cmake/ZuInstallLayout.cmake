# Where things go when installed. The framework has a tree of its own, the
# framework root: its libraries in <root>/lib and its plug-ins in
# <root>/plugins/position, the shape that the plug-in's run path
# ($ORIGIN/../../lib) and the loader's search (plugins/ beside lib/) rely on.
# Programs, headers, man pages and the CMake and pkg-config files go where
# GNUInstallDirs puts them. Every path is relative to the prefix, so an
# installed tree can be moved as a whole.
set(ZU_INSTALL_ROOTDIR "${CMAKE_INSTALL_LIBDIR}/zu5" CACHE STRING
    "The framework root, relative to the prefix")
set(ZU_INSTALL_FRAMEWORK_LIBDIR "${ZU_INSTALL_ROOTDIR}/lib")
set(ZU_INSTALL_PLUGINDIR "${ZU_INSTALL_ROOTDIR}/plugins/position")
set(ZU_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Zu5")
set(ZU_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# The run path of an installed program: from bin/ to the framework's lib/.
file(RELATIVE_PATH zu_bin_to_framework_lib "/${CMAKE_INSTALL_BINDIR}"
     "/${ZU_INSTALL_FRAMEWORK_LIBDIR}")
set(ZU_PROGRAM_INSTALL_RPATH "$ORIGIN/${zu_bin_to_framework_lib}")

# zu_framework_linkage(target): a library's calls of its own exported functions
# are bound inside it, by the compiler (-fno-semantic-interposition: direct
# calls within a file) and the linker (-Bsymbolic-functions: within the
# library), instead of by the dynamic loader at every start (a symbol look-up
# for each function referenced through the GOT or a vtable, and a PLT slot
# resolved at its first call). Nothing interposes the framework's functions;
# signals are identified by member objects, not function addresses. Data
# stays bound the usual way, since a program may copy-relocate it.
function(zu_framework_linkage target)
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        target_link_options(${target} PRIVATE "LINKER:-Bsymbolic-functions")
    endif()
endfunction()

# zu_framework_library(target EXPORT_NAME name HEADERS public-headers...
#                      PRIVATE_HEADERS private-headers...
#                      [GENERATED_HEADERS headers-in-the-build-tree...]):
# a framework library built with hidden visibility (only what its export mark
# names is exported), its public headers installed as the code includes them
# (<zu/core/ZObject.h>) and its target exported into the Zu5 package. The
# headers that are not listed are private and stay in the source tree, seen by
# the library's own sources beside them ("ZDBusHandle.h") and by its own tests.
# Generated headers are made into the library's include root
# (zu_include_root).
function(zu_framework_library target)
    cmake_parse_arguments(arg "" "EXPORT_NAME" "HEADERS;PRIVATE_HEADERS;GENERATED_HEADERS"
                          ${ARGN})
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        EXPORT_NAME ${arg_EXPORT_NAME}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        # The framework's libraries find each other beside themselves.
        INSTALL_RPATH "$ORIGIN")
    zu_framework_linkage(${target})
    # The file sets say what is installed and exported, as the code includes
    # it. In the build tree the library and what links it see its public
    # headers through its include root instead (cmake/ZuIncludeRoots.cmake),
    # which holds them alone: the base directory of the source files, the
    # source tree, would show every private header of every library (the test
    # layers.compiler-refuses fails should it come back).
    target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}
                   FILES ${arg_HEADERS})
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(dirs ${target} ${property})
        list(REMOVE_ITEM dirs "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>")
        set_property(TARGET ${target} PROPERTY ${property} ${dirs})
    endforeach()
    zu_include_root(${target} root)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(links "")
    foreach(header IN LISTS arg_HEADERS)
        list(APPEND links "${dir}/${header}=${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    endforeach()
    zu_fill_include_root(${target} LINKS ${links})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
    set(generated_set "")
    if(arg_GENERATED_HEADERS)
        # Made at configure time into the include root itself.
        target_sources(${target} PUBLIC FILE_SET generated TYPE HEADERS
                       BASE_DIRS ${root} FILES ${arg_GENERATED_HEADERS})
        set(generated_set FILE_SET generated DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
                          COMPONENT development)
    endif()
    # A header in neither list is a decision not yet made; the test
    # packaging.headers-classified names it.
    file(GLOB all_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(header IN LISTS all_headers)
        if(NOT header IN_LIST arg_HEADERS AND NOT header IN_LIST arg_PRIVATE_HEADERS)
            file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${header})
            message(WARNING "${path} is listed neither as public nor as private")
            set_property(GLOBAL APPEND PROPERTY ZU_UNCLASSIFIED_HEADERS ${path})
        endif()
    endforeach()
    add_library(Zu5::${arg_EXPORT_NAME} ALIAS ${target})
    install(TARGETS ${target} EXPORT Zu5${arg_EXPORT_NAME}Targets
        LIBRARY DESTINATION ${ZU_INSTALL_FRAMEWORK_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        ${generated_set})
    install(EXPORT Zu5${arg_EXPORT_NAME}Targets NAMESPACE Zu5::
        DESTINATION ${ZU_INSTALL_CMAKEDIR} COMPONENT development)
endfunction()
