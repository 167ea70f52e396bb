# The scene graph as hosts reach it, on both routes: linked against the
# shared library, and compiling the loader sources into the program and
# loading the library by name, once with the program's own symbols kept to
# itself (the usual link) and once with them exported to the library.
foreach(route linked loader loader_exported)
  set(name node_routes_${route})
  set(sources ${CMAKE_CURRENT_LIST_DIR}/NodeRoutesTest.cpp
    ${CMAKE_SOURCE_DIR}/tools/ModelFileWriter.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/GLTestContext.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/CaptureStdout.cpp)
  if(NOT route STREQUAL "linked")
    list(APPEND sources ${CMAKE_SOURCE_DIR}/include/Veyrakon.cpp ${CMAKE_SOURCE_DIR}/include/Veyrakon_API.cpp)
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests
    ${CMAKE_SOURCE_DIR}/tools)
  target_compile_options(${name} PRIVATE ${VK_WARNINGS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main PkgConfig::EPOXY ${CMAKE_DL_LIBS})
  if(route STREQUAL "linked")
    target_link_libraries(${name} PRIVATE veyrakon_gl32)
  else()
    target_compile_definitions(${name} PRIVATE VK_LOADER_ROUTE VK_ENGINE_LIBRARY="$<TARGET_FILE:veyrakon_gl32>")
    add_dependencies(${name} veyrakon_gl32)
    # The library's classes' type information is in the loaded library only.
    if(VK_SANITIZE)
      target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
    endif()
    if(route STREQUAL "loader_exported")
      set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "core;gl"
    ENVIRONMENT "${VK_TEST_ENV}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
