# The per-draw shader path: Shader::Use and one lit mesh's uniforms, beside
# the same OpenGL calls with locations looked up once.
vk_add_benchmark(bench_shader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShaderBenchmark.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/GLTestContext.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/CaptureStdout.cpp)
