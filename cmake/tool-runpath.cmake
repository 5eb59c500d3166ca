# SPDX-License-Identifier: MIT
# The bolvi command's RUNPATH, in the build tree and installed.
#
# Left to itself, CMake links a program that it will install with a RUNPATH
# it can rewrite in place at install time, and ends it with an empty element
# for that (".../build/src:"). The dynamic loader reads an empty element as
# the current directory: the build-tree tool would look for yyjson and the C
# library wherever it is started, and load one planted there. So the tool is
# linked here with its build-tree RUNPATH written out, every element a real
# directory, and long enough to hold the installed value; installing it then
# sets the RUNPATH that tools/ gives as INSTALL_RPATH, or removes it with
# CMAKE_SKIP_INSTALL_RPATH (as distributions build it).
#
# NOTE: a program that is set-user-id ignores "$ORIGIN" in its RUNPATH: the
# tests that run a set-user-id copy of the tool skip in such a build.
get_target_property(bolvi_tool_install_rpath bolvi_tool INSTALL_RPATH)
if(NOT bolvi_tool_install_rpath OR CMAKE_SKIP_INSTALL_RPATH OR CMAKE_SKIP_RPATH)
    set(bolvi_tool_install_rpath "")
endif()

# The library's directory in the build tree; "/." added until the installed
# value fits in its place.
get_target_property(bolvi_tool_build_rpath bolvi LIBRARY_OUTPUT_DIRECTORY)
if(NOT bolvi_tool_build_rpath)
    get_target_property(bolvi_tool_build_rpath bolvi BINARY_DIR)
endif()
if(bolvi_tool_build_rpath MATCHES "[,:]")
    message(FATAL_ERROR "the build directory ${bolvi_tool_build_rpath} holds a ',' or ':', "
        "which a RUNPATH can't hold; build in another directory")
endif()
# With CMAKE_BUILD_RPATH_USE_ORIGIN (a package build), the same directory
# from the tool's own ("$ORIGIN/../src"), so that the bytes linked, and the
# build-id with them, are the same in any build directory.
if(CMAKE_BUILD_RPATH_USE_ORIGIN)
    get_target_property(bolvi_tool_dir bolvi_tool RUNTIME_OUTPUT_DIRECTORY)
    if(NOT bolvi_tool_dir)
        get_target_property(bolvi_tool_dir bolvi_tool BINARY_DIR)
    endif()
    file(RELATIVE_PATH bolvi_tool_to_lib "${bolvi_tool_dir}" "${bolvi_tool_build_rpath}")
    set(bolvi_tool_build_rpath "$ORIGIN/${bolvi_tool_to_lib}")
endif()
string(LENGTH "${bolvi_tool_install_rpath}" bolvi_install_length)
string(LENGTH "${bolvi_tool_build_rpath}" bolvi_build_length)
while(bolvi_build_length LESS bolvi_install_length)
    string(APPEND bolvi_tool_build_rpath "/.")
    string(LENGTH "${bolvi_tool_build_rpath}" bolvi_build_length)
endwhile()

# CMake itself then neither adds a RUNPATH nor rewrites one.
set_target_properties(bolvi_tool PROPERTIES
    SKIP_BUILD_RPATH ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "")
if(CMAKE_SKIP_RPATH)
elseif(CMAKE_BUILD_RPATH_USE_ORIGIN)
    # As the flags are given, for "$ORIGIN" to reach the linker unexpanded.
    set_property(TARGET bolvi_tool APPEND_STRING PROPERTY LINK_FLAGS " -Wl,-rpath,'${bolvi_tool_build_rpath}'")
else()
    target_link_options(bolvi_tool PRIVATE "LINKER:-rpath,${bolvi_tool_build_rpath}")
endif()

# After tools/ installed the program (rules run in the order they are made).
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(bolvi_tool_installed "\$ENV{DESTDIR}${CMAKE_INSTALL_BINDIR}/bolvi")
else()
    set(bolvi_tool_installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/bolvi")
endif()
install(CODE "
    set(bolvi_tool \"${bolvi_tool_installed}\")
    set(bolvi_want [[${bolvi_tool_install_rpath}]])
    file(READ_ELF \"\${bolvi_tool}\" RUNPATH bolvi_have)
    if(bolvi_want STREQUAL \"\")
        file(RPATH_REMOVE FILE \"\${bolvi_tool}\")
    elseif(NOT bolvi_have STREQUAL bolvi_want)
        file(RPATH_SET FILE \"\${bolvi_tool}\" NEW_RPATH \"\${bolvi_want}\")
    endif()
")
