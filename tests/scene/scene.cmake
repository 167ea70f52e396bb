# Scenes: registration, removal, look-ups, visibility and lights per mesh
# without GL; shadow fitting and the skybox with real textures. Models are
# filled from model-file bytes without GL.
vk_add_test(scene_core LABELS core LIBS vk_model_writer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VisibilityTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelImplTestAccess.cpp)

vk_add_test(scene_core_gl LABELS gl LIBS vk_model_writer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneGLTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelImplTestAccess.cpp)
