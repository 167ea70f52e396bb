# Building scenes: cached models added one by one, scene files of node and of
# model lines, and a deep chain of nodes, each at 10,000 and 100,000 objects,
# beside plain loops (allocating the nodes, read() of the file).
vk_add_benchmark(scene_build_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SceneBuildBenchmark.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/GLTestContext.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/CaptureStdout.cpp
  LIBS vk_model_writer)
