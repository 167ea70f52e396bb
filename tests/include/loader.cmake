# The client-side engine loader, compiled into a host-like test program that
# links neither the engine nor its internals (the loader must stand alone),
# against stand-in engine libraries built here.
# v23scene: version 23 with CreateScene as its only factory.
set(VK_LOADER_STUBS)
foreach(variant v22 v23 v24 noversion v23scene)
  add_library(loader_stub_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/LoaderEngineStub.cpp)
  target_include_directories(loader_stub_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(loader_stub_${variant} PRIVATE ${VK_WARNINGS})
  if(NOT variant STREQUAL "noversion")
    string(REGEX MATCH "[0-9]+" version ${variant})
    target_compile_definitions(loader_stub_${variant} PRIVATE STUB_VERSION=${version})
  endif()
  if(variant STREQUAL "v23scene")
    target_compile_definitions(loader_stub_${variant} PRIVATE STUB_ONLY_SCENE)
  endif()
  list(APPEND VK_LOADER_STUBS loader_stub_${variant})
endforeach()

add_executable(loader_host
  ${CMAKE_CURRENT_LIST_DIR}/LoaderTests.cpp
  ${CMAKE_SOURCE_DIR}/include/Veyrakon.cpp
  ${CMAKE_SOURCE_DIR}/include/Veyrakon_API.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/CaptureStdout.cpp)
target_include_directories(loader_host PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(loader_host PRIVATE ${VK_WARNINGS})
# MouseInput's type information lives in the engine library, which a host
# that loads it at run time does not link; the sanitizer's dynamic type check
# would need it at link time.
if(VK_SANITIZE)
  target_compile_options(loader_host PRIVATE -fno-sanitize=vptr)
endif()
target_link_libraries(loader_host PRIVATE GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(loader_host PRIVATE
  STUB_V22="$<TARGET_FILE:loader_stub_v22>"
  STUB_V23="$<TARGET_FILE:loader_stub_v23>"
  STUB_V24="$<TARGET_FILE:loader_stub_v24>"
  STUB_NOVERSION="$<TARGET_FILE:loader_stub_noversion>"
  STUB_V23_SCENE_ONLY="$<TARGET_FILE:loader_stub_v23scene>"
  ENGINE_LIBRARY="$<TARGET_FILE:veyrakon_gl32>")
add_dependencies(loader_host ${VK_LOADER_STUBS} veyrakon_gl32)
add_test(NAME loader_host COMMAND loader_host)
set_tests_properties(loader_host PROPERTIES
  LABELS core
  ENVIRONMENT "${VK_TEST_ENV}"
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# A loader host that opens a window, plays a clip and returns from main, run
# many times at once with the drivers the sample host is run with (not the
# dummies of the other tests): none may end with a signal. The engine library
# stays mapped after its last loader object lets go, so no engine thread can
# wake into unmapped code while the process ends.
add_executable(loader_exit_host
  ${CMAKE_CURRENT_LIST_DIR}/LoaderExitHost.cpp
  ${CMAKE_SOURCE_DIR}/samples/SampleSound.cpp
  ${CMAKE_SOURCE_DIR}/include/Veyrakon.cpp
  ${CMAKE_SOURCE_DIR}/include/Veyrakon_API.cpp)
target_include_directories(loader_exit_host PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
target_compile_options(loader_exit_host PRIVATE ${VK_WARNINGS})
if(VK_SANITIZE)
  target_compile_options(loader_exit_host PRIVATE -fno-sanitize=vptr)
  set(VK_LOADER_EXIT_ROUNDS 4)
else()
  set(VK_LOADER_EXIT_ROUNDS 15)
endif()
target_link_libraries(loader_exit_host PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(loader_exit_host veyrakon_gl32)
add_test(NAME loader_host_exits_cleanly
  COMMAND env -u SDL_AUDIODRIVER -u SDL_VIDEODRIVER -u ALSOFT_DRIVERS
    bash ${CMAKE_CURRENT_LIST_DIR}/loader_exit.sh ${CMAKE_SOURCE_DIR}/scripts/sample-env.sh
    $<TARGET_FILE:loader_exit_host> $<TARGET_FILE:veyrakon_gl32> ${CMAKE_SOURCE_DIR}/assets/
    ${VK_LOADER_EXIT_ROUNDS} 14)
set_tests_properties(loader_host_exits_cleanly PROPERTIES
  LABELS window
  ENVIRONMENT "${VK_TEST_ENV}"
  PROCESSORS 4
  TIMEOUT 300)
