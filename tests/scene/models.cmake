# Meshes, their animation and the binary model file, with files written by
# the project's model writer.
vk_add_test(scene_model_file LABELS core LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelFileTest.cpp)
vk_add_test(scene_mesh LABELS core LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeshTest.cpp)
vk_add_test(scene_mesh_gl LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeshGLTest.cpp)
vk_add_test(scene_models LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelTest.cpp)
# What models, scene loads, reloads and lights leave on the GPU over many
# cycles, on the shared renderer.
vk_add_test(scene_gl_object_lifetimes LABELS gl LIBS vk_model_writer MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GLObjectLifetimeGLTest.cpp)
