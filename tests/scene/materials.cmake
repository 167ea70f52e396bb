# Materials, their text file and the shader search directories.
vk_add_test(material_file LABELS core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MaterialFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShaderSearchPathsTest.cpp)

vk_add_test(materials LABELS core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MaterialImplTest.cpp)

vk_add_test(materials_gl LABELS gl SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MaterialGLTest.cpp)
