# Meshes drawing themselves on the shared host-context renderer: pixels, the
# uniforms each draw sets, and the instance-buffer path of the depth programs.
vk_add_test(scene_mesh_render_gl LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeshRenderTest.cpp MAIN)
