# Scenes: registration, removal, look-ups, visibility and lights per mesh
# without GL; shadow fitting and the skybox with real textures. Models are
# filled from model-file bytes through a test stand-in of the model class.
vk_add_test(scene_core LABELS core LIBS vk_model_writer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VisibilityTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelImplStandIn.cpp)

vk_add_test(scene_core_gl LABELS gl LIBS vk_model_writer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SceneGLTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelImplStandIn.cpp)
