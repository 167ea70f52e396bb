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
