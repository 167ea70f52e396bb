# GLSL programs: build errors, defines, the program cache, uniforms, reload.
vk_add_test(shaders LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShaderTest.cpp)
