# Scene text files applied to scenes and written from them: what a load makes
# and who deletes it without GL; models, material files and textures, the
# round trip and frames drawn after a reload with the shared renderer.
vk_add_test(scene_loading LABELS core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneLoadingTest.cpp)
