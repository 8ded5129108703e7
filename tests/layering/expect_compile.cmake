# cmake -DCOMPILE=compiler|arg|... -DEXPECT=pass|fail -P expect_compile.cmake
# Runs one compile; with EXPECT=fail it must fail with the layer guard's
# message (any other failure does not count), with EXPECT=pass it must succeed.
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" command "${COMPILE}")
execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(EXPECT STREQUAL "fail")
  if(rc EQUAL 0)
    message(FATAL_ERROR "the upward include compiled")
  endif()
  if(NOT err MATCHES "may not include [a-z_]+/[A-Za-z_0-9]+\\.h: dependencies point downwards only")
    message(FATAL_ERROR "the compile failed, but not on the layer guard")
  endif()
elseif(NOT rc EQUAL 0)
  message(FATAL_ERROR "the compile failed")
endif()
