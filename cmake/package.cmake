# The files that let a host project find an installed drvSOFT: a CMake package
# (find_package(drvSOFT), with the component "host" for the reference host's
# library) and pkg-config files (drvsoft, and drvsoft-host with that library).
# Both are relocatable: they find the prefix from where they were installed.
include(CMakePackageConfigHelpers)

# The reference host's library and what it links: the packages its link
# interface names are looked up again by the package file of the installed copy.
set(DRVSOFT_HOST_DEPENDENCIES "")
set(DRVSOFT_HOST_PC_REQUIRES "")
if(TARGET w5host)
  install(TARGETS w5host EXPORT drvSOFTHostTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT drvSOFTHostTargets NAMESPACE drvSOFT:: DESTINATION ${DRVSOFT_INSTALL_CMAKEDIR})
  get_target_property(host_links w5host INTERFACE_LINK_LIBRARIES)
  set(pc_modules "")
  foreach(link IN LISTS host_links)
    if(link MATCHES "PkgConfig::([A-Za-z0-9_]+)")
      # pkg_check_modules keeps the module's name in the cache, wherever it ran.
      set(prefix ${CMAKE_MATCH_1})
      set(module ${${prefix}_MODULE_NAME})
      string(APPEND DRVSOFT_HOST_DEPENDENCIES
        "  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})\n")
      list(APPEND pc_modules ${module})
    elseif(link MATCHES "^(\\$<LINK_ONLY:)?([A-Za-z0-9_]+)::")
      string(APPEND DRVSOFT_HOST_DEPENDENCIES "  find_dependency(${CMAKE_MATCH_2})\n")
      list(APPEND pc_modules ${CMAKE_MATCH_2})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES pc_modules)
  list(JOIN pc_modules " " DRVSOFT_HOST_PC_REQUIRES)
endif()

configure_package_config_file(cmake/drvSOFTConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/drvSOFTConfig.cmake
  INSTALL_DESTINATION ${DRVSOFT_INSTALL_CMAKEDIR}
  PATH_VARS DRVSOFT_INSTALL_PLUGINDIR DRVSOFT_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/drvSOFTConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/drvSOFTConfig.cmake
  ${PROJECT_BINARY_DIR}/package/drvSOFTConfigVersion.cmake
  DESTINATION ${DRVSOFT_INSTALL_CMAKEDIR})

# pkg-config files name their prefix relative to their own folder.
set(DRVSOFT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH DRVSOFT_PC_TO_PREFIX /${DRVSOFT_PC_DIR} /)
string(REGEX REPLACE "/$" "" DRVSOFT_PC_TO_PREFIX "${DRVSOFT_PC_TO_PREFIX}")
set(DRVSOFT_PC_LIBS "")
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND DRVSOFT_PC_LIBS " -l${lib}")
endforeach()
configure_file(cmake/drvsoft.pc.in ${PROJECT_BINARY_DIR}/package/drvsoft.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/drvsoft.pc DESTINATION ${DRVSOFT_PC_DIR})
if(TARGET w5host)
  configure_file(cmake/drvsoft-host.pc.in ${PROJECT_BINARY_DIR}/package/drvsoft-host.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/drvsoft-host.pc DESTINATION ${DRVSOFT_PC_DIR})
endif()
