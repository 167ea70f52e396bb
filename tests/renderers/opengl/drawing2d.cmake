# The renderer's 2D drawing on an opened renderer: rectangles, text, lines,
# fonts and Renderer::FinishFrame's 2D step; the statistics overlay in its own
# program, since its frame-time count lives for the whole process.
vk_add_test(renderer_2d_gl LABELS gl MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Drawing2DTest.cpp)
vk_add_test(renderer_overlay_gl LABELS gl MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StatisticsOverlayTest.cpp)
