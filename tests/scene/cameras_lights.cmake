# Cameras and lights: their math and settings without GL, then WorldToScreen
# on an open renderer and the shadow maps lights make.
vk_add_test(scene_cameras_lights LABELS core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CameraTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightTest.cpp)

vk_add_test(scene_cameras_lights_gl LABELS gl SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CameraLightGLTest.cpp)
