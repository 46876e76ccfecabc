# cmake -DBUILD_DIR= -DWORK_DIR= -DHOST_SOURCE= -DGENERATOR= -DCXX= [-DLAUNCHER=]
#       [-DFLAGS=] -P install_test.cmake
#
# Installs BUILD_DIR into WORK_DIR/prefix, configures and builds the host project
# of HOST_SOURCE against that prefix only, and runs each program it built. The
# prefix differs from the one the tree was configured with, so anything that
# remembered the configured prefix instead of its own place is caught.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# A host project sees nothing of the build tree: only the prefix, through the
# package search path and pkg-config's path.
file(GLOB pc_dirs LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
list(JOIN pc_dirs ":" pc_path)
set(ENV{PKG_CONFIG_PATH} "${pc_path}")
unset(ENV{DRVSOFT_PLUGIN})

set(configure ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/host -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
  -DDRVSOFT_PREFIX=${prefix})
if(LAUNCHER)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
run("configuring the host project" ${configure})
run("building the host project" ${CMAKE_COMMAND} --build ${WORK_DIR}/host)

file(STRINGS ${WORK_DIR}/host/programs.txt programs)
if(NOT programs)
  message(FATAL_ERROR "the host project built no programs")
endif()
foreach(program IN LISTS programs)
  run("running ${program}" ${program} ${WORK_DIR})
  message(STATUS "${run_output}")
endforeach()

# The installed programs find the installed plug-in from their own folder.
set(model ${WORK_DIR}/triangle.obj)
file(WRITE ${model} "v -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n")
run("the installed drvsoft-render" ${prefix}/bin/drvsoft-render ${model}
  --output ${WORK_DIR}/triangle.png --resolution 32,24)
if(NOT EXISTS ${WORK_DIR}/triangle.png)
  message(FATAL_ERROR "the installed drvsoft-render wrote no picture")
endif()
run("the installed drvsoft-view" ${prefix}/bin/drvsoft-view --help)
