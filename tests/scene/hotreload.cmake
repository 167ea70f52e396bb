# Hot reload in a running frame loop on the shared host-context renderer:
# model, texture, shader and sound files rewritten while frames are presented.
vk_add_test(scene_hot_reload_gl LABELS gl LIBS vk_model_writer MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HotReloadTest.cpp)
