# How hosts find the installed loader SDK: a CMake package
# (find_package(ulvgate 3.12 CONFIG) gives the target ulvgate::ulvgate,
# ulvgate_VERSION and ulvgate_PLUGIN_DIR) and a pkg-config file (ulvgate.pc,
# with the variable plugindir). Both compute every path from their own place,
# so an installed prefix works wherever it is moved or copied. Included by
# ulvgate/CMakeLists.txt after the library's install rules.
include(CMakePackageConfigHelpers)

set(ULVGATE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ulvgate)
set(ULVGATE_PACKAGE_STAGE ${PROJECT_BINARY_DIR}/ulvgate-package)

install(EXPORT ulvgateTargets NAMESPACE ulvgate:: DESTINATION ${ULVGATE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ulvgateConfig.cmake.in
                              ${ULVGATE_PACKAGE_STAGE}/ulvgateConfig.cmake
                              INSTALL_DESTINATION ${ULVGATE_PACKAGE_DIR}
                              PATH_VARS TRX_PLUGIN_INSTALL_DIR)
# Another major version has another interface: the package refuses it.
write_basic_package_version_file(${ULVGATE_PACKAGE_STAGE}/ulvgateConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${ULVGATE_PACKAGE_STAGE}/ulvgateConfig.cmake
              ${ULVGATE_PACKAGE_STAGE}/ulvgateConfigVersion.cmake
        DESTINATION ${ULVGATE_PACKAGE_DIR})

# The pkg-config file lives in <libdir>/pkgconfig and names the prefix by its
# way up from there (${pcfiledir}/../..), the other folders from the prefix.
set(ULVGATE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ULVGATE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ULVGATE_PC_TO_PREFIX "${ULVGATE_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  file(RELATIVE_PATH ULVGATE_PC_${dir} ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_${dir}})
endforeach()
file(RELATIVE_PATH ULVGATE_PC_PLUGINDIR ${CMAKE_INSTALL_PREFIX}
     ${CMAKE_INSTALL_PREFIX}/${TRX_PLUGIN_INSTALL_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/ulvgate.pc.in ${ULVGATE_PACKAGE_STAGE}/ulvgate.pc @ONLY)
install(FILES ${ULVGATE_PACKAGE_STAGE}/ulvgate.pc DESTINATION ${ULVGATE_PC_DIR})
