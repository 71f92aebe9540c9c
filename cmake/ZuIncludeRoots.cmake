# The include roots of the build: what each layer may include (ARCHITECTURE.md,
# "The layers and what each may use"), enforced by the compiler. No target of
# the framework, the plug-in or the programs has the source tree on its include
# path; each gets a directory of the build tree that holds links to what it may
# see, so that a forbidden include fails to compile. The links point into the
# source tree: an edit is seen at once, and a compiler message that names
# build/include/... opens the source file itself.
set(ZU_INCLUDE_ROOTS_DIR ${PROJECT_BINARY_DIR}/include)

# zu_include_root(target VAR): the include root that target hands on to what
# links it, ${ZU_INCLUDE_ROOTS_DIR}/<target>.
function(zu_include_root target var)
    set(${var} ${ZU_INCLUDE_ROOTS_DIR}/${target} PARENT_SCOPE)
endfunction()

# zu_fill_include_root(target LINKS name=path...): the root of target holds
# exactly these links (name relative to the root, path absolute); a link that
# an earlier configuration made and that is no longer wanted goes, so that a
# header taken off a public list cannot be included through a stale one.
function(zu_fill_include_root target)
    cmake_parse_arguments(arg "" "" "LINKS" ${ARGN})
    zu_include_root(${target} root)
    set(wanted "")
    foreach(link IN LISTS arg_LINKS)
        string(FIND "${link}" "=" at)
        string(SUBSTRING "${link}" 0 ${at} name)
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${link}" ${at} -1 path)
        get_filename_component(dir ${root}/${name} DIRECTORY)
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${path} ${root}/${name} SYMBOLIC)
        list(APPEND wanted ${root}/${name})
    endforeach()
    file(GLOB_RECURSE present LIST_DIRECTORIES true ${root}/*)
    foreach(entry IN LISTS present)
        if(IS_SYMLINK ${entry} AND NOT entry IN_LIST wanted)
            file(REMOVE ${entry})
        endif()
    endforeach()
endfunction()

# zu_layer_include_root(target DIRECTORY dir): target (a layer of the plug-in)
# hands on its directory as <dir/...> and nothing else, with a root that holds
# only a link named dir.
function(zu_layer_include_root target)
    cmake_parse_arguments(arg "" "DIRECTORY" "" ${ARGN})
    zu_fill_include_root(${target} LINKS "${arg_DIRECTORY}=${PROJECT_SOURCE_DIR}/${arg_DIRECTORY}")
    zu_include_root(${target} root)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
