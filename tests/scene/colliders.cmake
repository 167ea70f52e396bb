# Collider queries: the area query and the near-to-far order without GL;
# screen rays and picking with the renderer open (they read the back
# buffer's size).
vk_add_test(scene_colliders LABELS core LIBS vk_model_writer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CollidersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelImplTestAccess.cpp)

vk_add_test(scene_colliders_gl LABELS gl LIBS vk_model_writer MAIN SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CollidersGLTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelImplTestAccess.cpp)
