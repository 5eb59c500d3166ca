# SPDX-License-Identifier: MIT
# The pkg-config file and the CMake package, for hosts built against an
# installed libbolvi.
include(CMakePackageConfigHelpers)

set(BOLVI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bolvi)

# The manual pages of the C interface: bolvi(3), a page per function or a .so
# link to the page that describes it.
install(FILES
    ${PROJECT_SOURCE_DIR}/man/man3/bolvi.3
    ${PROJECT_SOURCE_DIR}/man/man3/bolvi_list.3
    ${PROJECT_SOURCE_DIR}/man/man3/bolvi_set_enabled.3
    ${PROJECT_SOURCE_DIR}/man/man3/bolvi_last_error.3
    ${PROJECT_SOURCE_DIR}/man/man3/bolvi_free_string.3
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# The shared object links yyjson privately: a consumer needs it only to link
# the library statically. It is named as a plain library, not as a required
# pkg-config module, so that `pkg-config --cflags --libs bolvi` works where
# yyjson's development files (and its yyjson.pc) are absent.
set(BOLVI_PC_PRIVATE "Libs.private: -lyyjson")
install(CODE "
    set(BOLVI_PC_VERSION [[${PROJECT_VERSION}]])
    set(BOLVI_PC_PRIVATE [[${BOLVI_PC_PRIVATE}]])
    set(BOLVI_PC_LIBDIR_REL [[${CMAKE_INSTALL_LIBDIR}]])
    set(BOLVI_PC_INCLUDEDIR_REL [[${CMAKE_INSTALL_INCLUDEDIR}]])
    set(BOLVI_PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/bolvi.pc.in]])
    set(BOLVI_PC_OUTPUT [[${PROJECT_BINARY_DIR}/packaging/bolvi.pc]])
    include([[${PROJECT_SOURCE_DIR}/cmake/bolvi-pc.cmake]])
")
install(FILES ${PROJECT_BINARY_DIR}/packaging/bolvi.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

get_target_property(bolvi_type bolvi TYPE)
if(bolvi_type STREQUAL "STATIC_LIBRARY")
    set(BOLVI_CONFIG_DEPENDENCIES "find_dependency(yyjson)")
else()
    set(BOLVI_CONFIG_DEPENDENCIES "# The shared library needs nothing more from its consumers.")
endif()
configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/bolviConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packaging/bolviConfig.cmake
    INSTALL_DESTINATION ${BOLVI_CMAKE_DIR})
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/packaging/bolviConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(EXPORT bolviTargets
    NAMESPACE bolvi::
    DESTINATION ${BOLVI_CMAKE_DIR})
install(FILES
    ${PROJECT_BINARY_DIR}/packaging/bolviConfig.cmake
    ${PROJECT_BINARY_DIR}/packaging/bolviConfigVersion.cmake
    DESTINATION ${BOLVI_CMAKE_DIR})
