# The built-in asset files: shader programs against the renderer's contract,
# and the built-in font.
vk_add_test(builtin_shaders LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BuiltinShadersTest.cpp)
