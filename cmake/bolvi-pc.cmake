# SPDX-License-Identifier: MIT
# Writes bolvi.pc at install time, so that its paths are those of the prefix
# actually installed into (cmake --install --prefix ...), not only the one
# known when the build was configured. Run from install(CODE) with
# BOLVI_PC_VERSION, BOLVI_PC_PRIVATE, BOLVI_PC_LIBDIR_REL,
# BOLVI_PC_INCLUDEDIR_REL, BOLVI_PC_TEMPLATE and BOLVI_PC_OUTPUT set.
set(BOLVI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${BOLVI_PC_${kind}_REL}")
        set(BOLVI_PC_${kind} "${BOLVI_PC_${kind}_REL}")
    else()
        set(BOLVI_PC_${kind} "\${prefix}/${BOLVI_PC_${kind}_REL}")
    endif()
endforeach()
configure_file("${BOLVI_PC_TEMPLATE}" "${BOLVI_PC_OUTPUT}" @ONLY)
