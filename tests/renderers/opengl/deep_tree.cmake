# A scene frame of a 200,000-deep parent chain on a 1 MB stack, in an
# executable of its own: a walk that recursed would end the process.
vk_add_test(renderer_deep_tree_gl LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeepTreeFrameTest.cpp MAIN)
