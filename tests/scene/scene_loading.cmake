# Scene text files applied to scenes and written from them: what a load makes
# and who deletes it without GL; models, material files and textures, the
# round trip and frames drawn after a reload with the shared renderer.
vk_add_test(scene_loading LABELS core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneLoadingTest.cpp)
vk_add_test(scene_loading_gl LABELS gl LIBS vk_model_writer MAIN SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneLoadingGLTest.cpp)
