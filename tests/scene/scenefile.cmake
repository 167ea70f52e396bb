# The scene text file: reading, writing and saving, without a scene.
vk_add_test(scene_file LABELS core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneFileIoTest.cpp)
