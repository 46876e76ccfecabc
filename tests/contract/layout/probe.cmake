# cmake -DCXX= -DINCLUDES=dir|dir|... -DPROBES= -P probe.cmake
#
# Compiles each probe with the given include path alone: contract_probe.cpp must
# compile, raster_probe.cpp must fail, and fail because raster/raster.h is not
# found rather than for any other error.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror)
foreach(dir IN LISTS dirs)
  list(APPEND flags -I${dir})
endforeach()

function(compile probe)
  execute_process(COMMAND ${CXX} ${flags} ${PROBES}/${probe}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status ${status} PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

compile(contract_probe.cpp)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a host including the contract does not compile:\n${output}")
endif()

compile(raster_probe.cpp)
if(status EQUAL 0)
  message(FATAL_ERROR "a host including the rasterizer's header compiles")
endif()
if(NOT output MATCHES "raster/raster\\.h" OR NOT output MATCHES "No such file|not found")
  message(FATAL_ERROR "the rasterizer probe failed, but not for want of its header:\n${output}")
endif()
message(STATUS "the rasterizer's header is out of a host's reach:\n${output}")
