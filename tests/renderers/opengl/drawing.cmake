# Drawing resources: vertex buffers, the render queue and bitmap fonts.
vk_add_test(glyphor_readers LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlyphorReaderTest.cpp)
vk_add_test(vertex_buffers LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VertexBufferTest.cpp)
vk_add_test(render_queue LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RenderQueueTest.cpp)
vk_add_test(glyphor LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlyphorTest.cpp)
