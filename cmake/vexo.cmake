# Layering
# ---------
# VEXO_FOLDERS (top-level CMakeLists.txt) lists the library folders in
# dependency order; a folder may use only folders before it. Every target
# built from a library folder gets a "layer guard": a private include folder,
# searched before the project root, that holds a stub for each header of the
# folders the target may not use. The stub stops the compiler with a message,
# so an include against the order fails the build where it is written, while
# `#include "folder/file.h"` keeps working for the folders a target may use.
#
# The folders a target may use are its own and those its libraries pass on:
# a library passes on its own folder and, through its PUBLIC dependencies,
# theirs (PRIVATE dependencies stay inside, as CMake means them).

# The folder of a library or program in VEXO_FOLDERS, or "" when none.
function(vexo_folder_index folder out)
  list(FIND VEXO_FOLDERS ${folder} i)
  set(${out} ${i} PARENT_SCOPE)
endfunction()

# Folders a library passes on to its users (its own and its PUBLIC deps').
function(vexo_interface_folders lib out)
  get_property(known GLOBAL PROPERTY VEXO_IFACE_${lib} SET)
  if(known)
    get_property(f GLOBAL PROPERTY VEXO_IFACE_${lib})
  else()
    set(f "")  # not one of ours (OpenCV, Qt, ...)
  endif()
  set(${out} ${f} PARENT_SCOPE)
endfunction()

# vexo_layer_guard(TARGET FOLDER folder [PUBLIC lib...] [PRIVATE lib...])
# Checks that every library used comes from a folder before FOLDER, records
# what TARGET passes on (when it is a library), writes the guard and puts it
# first on TARGET's include path.
function(vexo_layer_guard target)
  cmake_parse_arguments(V "" "FOLDER" "PUBLIC;PRIVATE" ${ARGN})
  vexo_folder_index(${V_FOLDER} own)
  if(own EQUAL -1)
    message(FATAL_ERROR "${target}: folder ${V_FOLDER} is not in VEXO_FOLDERS")
  endif()
  set(allowed ${V_FOLDER})
  set(passed ${V_FOLDER})
  foreach(kind PUBLIC PRIVATE)
    foreach(lib IN LISTS V_${kind})
      vexo_interface_folders(${lib} folders)
      foreach(f IN LISTS folders)
        vexo_folder_index(${f} i)
        if(NOT i LESS own AND NOT f STREQUAL V_FOLDER)
          message(FATAL_ERROR "${target} (${V_FOLDER}/) uses ${lib}, which brings ${f}/: "
                              "dependencies point downwards only (${VEXO_FOLDERS})")
        endif()
      endforeach()
      list(APPEND allowed ${folders})
      if(kind STREQUAL "PUBLIC")
        list(APPEND passed ${folders})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  list(REMOVE_DUPLICATES passed)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    set_property(GLOBAL PROPERTY VEXO_IFACE_${target} ${passed})
  endif()
  string(JOIN "," joined ${allowed})
  set_property(GLOBAL APPEND PROPERTY VEXO_LAYER_RULES "${V_FOLDER}=${joined}")

  string(JOIN ", " readable ${allowed})
  set(guard ${PROJECT_BINARY_DIR}/layer_guard/${target})
  foreach(f IN LISTS VEXO_FOLDERS)
    if(f IN_LIST allowed)
      file(REMOVE_RECURSE ${guard}/${f})
      continue()
    endif()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${f}/*.h ${PROJECT_SOURCE_DIR}/${f}/*.hpp)
    foreach(h IN LISTS headers)
      file(CONFIGURE OUTPUT ${guard}/${h} CONTENT
           "#error \"${V_FOLDER}/ may not include ${h}: dependencies point downwards only (${target} may use ${readable})\"\n")
    endforeach()
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE ${guard})
endfunction()

# vexo_library(NAME [PUBLIC lib...] [PRIVATE lib...] [SOURCES extra...])
# One static library per folder: every .cpp in the folder (not below it).
# PUBLIC: libraries whose headers this library's headers include (users get
# them too); PRIVATE: libraries only its .cpp files use.
function(vexo_library name)
  cmake_parse_arguments(V "" "" "PUBLIC;PRIVATE;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs} ${V_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${V_PUBLIC} PRIVATE ${V_PRIVATE})
  vexo_layer_guard(${name} FOLDER ${name} PUBLIC ${V_PUBLIC} PRIVATE ${V_PRIVATE})
endfunction()

# vexo_tests(FOLDER [LIBS lib...])
# Unit tests: tests/FOLDER/*.cpp except gui_*.cpp -> test_FOLDER, ctest label
# FOLDER. Window tests: tests/FOLDER/gui_*.cpp -> test_FOLDER_gui, ctest
# labels FOLDER and "gui".
# Tests run in their own build folder; VEXO_TEST_DATA names the source tree's tests/.
# In the sanitizer builds (VEXO_SANITIZE, VEXO_TSAN) each program is one ctest test.
# With VEXO_GUI_TESTS off the window test programs are not built.
function(vexo_tests folder)
  cmake_parse_arguments(V "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(unit "")
  set(gui "")
  foreach(f IN LISTS all)
    get_filename_component(base ${f} NAME)
    if(base MATCHES "^gui_")
      list(APPEND gui ${f})
    else()
      list(APPEND unit ${f})
    endif()
  endforeach()
  foreach(kind unit gui)
    if(NOT ${kind} OR (kind STREQUAL "gui" AND NOT VEXO_GUI_TESTS))
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(exe test_${folder})
    else()
      set(exe test_${folder}_gui)
    endif()
    add_executable(${exe} ${${kind}})
    target_link_libraries(${exe} PRIVATE ${V_LIBS} test_support GTest::gtest GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      VEXO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VEXO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(VEXO_SANITIZE OR VEXO_TSAN)
      # Under the sanitizers a process start costs about a second (loading and
      # leak check), so each test program runs whole as one ctest test; the
      # first report ends it and names the test it came from.
      add_test(NAME ${exe} COMMAND ${exe})
      if(kind STREQUAL "unit")
        set_tests_properties(${exe} PROPERTIES LABELS ${folder} TIMEOUT 1800)
      else()
        set_tests_properties(${exe} PROPERTIES LABELS "${folder};gui" RESOURCE_LOCK display TIMEOUT 1800)
      endif()
    elseif(kind STREQUAL "unit")
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder} TIMEOUT 300)
    else()
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK display TIMEOUT 300)
      # Two labels: gtest_discover_tests of CMake 3.25 cannot pass a list as
      # a property value, so a file that ctest reads after the discovered
      # tests sets them on the test list the discovery leaves behind.
      set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
      file(CONFIGURE OUTPUT ${labels_file} CONTENT
           "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${folder};gui\")\nendif()\n" @ONLY)
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endif()
  endforeach()
endfunction()
