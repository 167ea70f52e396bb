# Engine core: view frustum, logging, assertions, the wall clock and the tokenizer.
vk_add_test(core_frustum LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrustumTest.cpp)
vk_add_test(core_log LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogTest.cpp)
vk_add_test(core_tokenize LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/TokenizeTest.cpp)
# The one file reader: regular files only, a pipe never blocks, bounded size.
vk_add_test(core_read_file_bytes LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadFileBytesTest.cpp)
# The index of object addresses that scene lists find their entries by.
vk_add_test(core_address_index LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/AddressIndexTest.cpp)
# The block kept at the heap's top above a driver's per-frame memory.
vk_add_test(core_heap_top_pin LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/HeapTopPinTest.cpp)
