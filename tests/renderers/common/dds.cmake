# DDS reader: the pure header and level parse, and the upload into a context.
vk_add_test(dds_parse LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DDSParseTest.cpp)
vk_add_test(dds_upload LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DDSUploadTest.cpp)
