# Whole scene frames on the shared host-context renderer: camera passes,
# lights and shadows, mesh order, instanced depth passes, render-texture
# cameras, post effects and animation, seen as pixels and draw counts.
vk_add_test(renderer_scene_frame_gl LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SceneFrameTest.cpp MAIN)
# The same with four samples (the renderer's sample count is fixed when it
# opens): shadows and render textures read through single-sampled copies.
vk_add_test(renderer_scene_frame_msaa_gl LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SceneFrameMultisampleTest.cpp MAIN)
# The order a pass draws its meshes in, without GL.
vk_add_test(renderer_distance_sort LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DistanceSortTest.cpp)
