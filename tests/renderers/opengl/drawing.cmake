# Drawing resources: vertex buffers, the render queue and bitmap fonts.
vk_add_test(glyphor_readers LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlyphorReaderTest.cpp)
