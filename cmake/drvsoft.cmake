# Helpers shared by the folders' CMakeLists.

# drvsoft_folder_library(name [LIBS ...]): an object library of every .cpp in the
# calling folder, with src/ on the include path.
function(drvsoft_folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    if(ARG_LIBS)
      target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()
    return()
  endif()
  add_library(${name} OBJECT ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# drvsoft_test(name LABEL tier SOURCES ... [LIBS ...] [PROPERTIES ...] [HOST]): a
# GoogleTest program whose cases CTest runs under the tier's label, with further
# test properties (RESOURCE_LOCK display for tests that read back windows). A HOST
# program is built as a host is: it sees the contract and geometry headers only.
function(drvsoft_test name)
  cmake_parse_arguments(ARG "HOST" "LABEL" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(ARG_HOST)
    target_link_libraries(${name} PRIVATE drvsoft_headers)
  else()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # Tests with windows share the one display: two at once would overlap and read
  # back each other's pixels, so every gtk test takes the display in turn (other
  # tiers' tests with a window ask for it through PROPERTIES). The libraries under
  # GTK and the model importer keep memory the leak checker would report; it is
  # told which in the one suppression file, for the tests and the programs they
  # start.
  set(gtk)
  if(ARG_LABEL STREQUAL "gtk")
    set(gtk RESOURCE_LOCK display)
  endif()
  if(DRVSOFT_SANITIZE AND (ARG_LABEL MATCHES "^(gtk|e2e)$" OR "${ARG_PROPERTIES}" MATCHES "display"))
    list(APPEND gtk ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} ${gtk} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()

# drvsoft_render_test(name SOURCES ...): an e2e program that runs drvsoft-render as
# a user does; it knows the program's path, the source tree and the assets.
function(drvsoft_render_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  drvsoft_test(${name} LABEL e2e SOURCES ${ARG_SOURCES} LIBS w5host HOST)
  add_dependencies(${name} drvSOFT drvsoft-render)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
  target_compile_definitions(${name} PRIVATE
    DRVSOFT_RENDER="$<TARGET_FILE:drvsoft-render>"
    DRVSOFT_SOURCE="${PROJECT_SOURCE_DIR}"
    DRVSOFT_ASSETS="${PROJECT_SOURCE_DIR}/assets")
endfunction()
