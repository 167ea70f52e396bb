# The renderer's start-up and its post-effect passes, each on one shared
# host-context renderer (one per executable: the renderer opens once).
vk_add_test(renderer_startup_gl LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp MAIN)
vk_add_test(renderer_post_effects_gl LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PostEffectsTest.cpp MAIN)
vk_add_test(renderer_post_effects_msaa_gl LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PostEffectsMultisampleTest.cpp MAIN)
