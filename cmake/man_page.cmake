# Run at build time: writes the manual page PROGRAM prints for --help-man into
# PAGE, so that it says what the program accepts. A sanitizer build's program
# is not asked about leaks here: the tests ask.
set(ENV{ASAN_OPTIONS} detect_leaks=0)
get_filename_component(folder ${PAGE} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${PROGRAM} --help-man OUTPUT_FILE ${PAGE}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${PAGE}.tmp)
  message(FATAL_ERROR "${PROGRAM} --help-man failed: ${status}")
endif()
file(RENAME ${PAGE}.tmp ${PAGE})
