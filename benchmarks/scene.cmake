# The scene frame with 10,000 cubes (no light, a point light, a shadowing
# sun) and its instanced shadow pass, beside plain OpenGL loops of the same
# draws.
vk_add_benchmark(scene_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SceneBenchmark.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FloorSupport.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/GLTestContext.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/CaptureStdout.cpp
  LIBS vk_model_writer)
