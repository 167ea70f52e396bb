# Image reader: PNG, JPEG, GIF, BMP and TGA decoded from bytes, without GL.
vk_add_test(image_reader LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageReaderTest.cpp)
