# Renderer::OpenWindow with the built-in assets beside a plain OpenGL start-up.
vk_add_benchmark(startup_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupBenchmark.cpp ${CMAKE_SOURCE_DIR}/tests/support/GLTestContext.cpp)
