# Textures: the atlas description reader without GL; image, DDS and cube
# textures, binding, reload, atlases, render textures and noise on a context;
# the multisampled render-texture path in its own program (the renderer's
# sample count is fixed when it opens).
vk_add_test(textures_atlas_parse LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextureAtlasParseTest.cpp)
vk_add_test(textures LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextureTest.cpp)
vk_add_test(textures_msaa LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextureMultisampleTest.cpp)
# A driver without anisotropic filtering: Mesa hides the extension.
vk_add_test(textures_no_anisotropy LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextureNoAnisotropyTest.cpp
  ENV MESA_EXTENSION_OVERRIDE=-GL_EXT_texture_filter_anisotropic)
