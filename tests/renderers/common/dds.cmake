# DDS reader: the pure header and level parse.
vk_add_test(dds_parse LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DDSParseTest.cpp)
