# Text through the renderer: 10,000 glyphs queued and drawn per frame, beside
# a plain OpenGL loop that uploads and draws the same vertices, on a headless
# host context.
vk_add_benchmark(text_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextBenchmark.cpp ${CMAKE_SOURCE_DIR}/tests/support/GLTestContext.cpp)
