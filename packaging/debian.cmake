# cpack -G DEB: one package, drvsoft, with everything cmake --install puts in
# place under /usr: the plug-in, the programs and their manual pages, the
# thumbnailer entry and MIME types, the Python module, the reference host's
# library and the headers a host compiles against. The shared libraries the
# binaries link are declared as dependencies by dpkg-shlibdeps; the Python
# module's interpreter and NumPy by name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drvsoft)
set(CPACK_PACKAGE_VENDOR "drvSOFT")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "drvSOFT developers <drvsoft@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software rendering driver plug-in, headless renderer and thumbnailer")
set(CPACK_PACKAGE_DESCRIPTION
  "drvSOFT draws 3D models without graphics hardware or a display: a rendering\n"
  "driver plug-in for hosts that load it at run time, drvsoft-render (model files\n"
  "to PNG), the drvsoft-view window, a freedesktop thumbnailer for file managers\n"
  "and a Python module that renders models into NumPy arrays.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(depends "")
if(TARGET drvsoft_python)
  # The module is built for one interpreter version.
  string(REPLACE "." ";" python_version "${DRVSOFT_PYTHON_VERSION}")
  list(GET python_version 0 major)
  list(GET python_version 1 minor)
  math(EXPR next_minor "${minor} + 1")
  set(depends "python3 (>= ${major}.${minor}), python3 (<< ${major}.${next_minor}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bubblewrap")
include(CPack)

# The package made and unpacked into a scratch root, and the thumbnailer, a
# manual page and the Python module run from there.
if(DRVSOFT_TESTS)
  add_test(NAME package.deb
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test-deb.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            "$<$<TARGET_EXISTS:drvsoft_python>:${Python3_EXECUTABLE}>" "${DRVSOFT_PYTHON_PRELOAD}")
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
