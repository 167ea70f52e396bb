# Engine core: view frustum, logging, assertions and the wall clock.
vk_add_test(core_frustum LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrustumTest.cpp)
vk_add_test(core_log LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogTest.cpp)
