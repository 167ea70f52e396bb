# The peers' cube scene with a point light in a window, beside a plain
# OpenGL frame of the same design and picture and a one-pass plain frame.
vk_add_benchmark(peer_scene_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerSceneBenchmark.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FloorSupport.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/CaptureStdout.cpp
  LIBS vk_model_writer PkgConfig::SDL2)
