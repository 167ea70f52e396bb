# The asset tools re-make the committed assets exactly.
vk_add_test(builtin_font_remake LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MakeBuiltinFontTest.cpp
  ENV "VK_MAKE_BUILTIN_FONT=$<TARGET_FILE:make_builtin_font>")
add_dependencies(builtin_font_remake make_builtin_font)
