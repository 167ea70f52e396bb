# DDS upload into a context, through the pure reader.
vk_add_test(dds_upload LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DDSUploadTest.cpp)
