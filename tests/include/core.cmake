# Engine core: the public header's math types, geometric helpers, scene graph
# node and error texts, the header itself as a host sees it, and the shared
# library's exported symbols.
vk_add_test(core_math LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/MathTest.cpp)
vk_add_test(core_geometry LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/GeometryTest.cpp)
vk_add_test(core_scene_graph_node LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/SceneGraphNodeTest.cpp)
vk_add_test(core_error_text LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/ErrorTextTest.cpp)
vk_add_test(core_public_header LABELS core MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/PublicHeaderTest.cpp)

vk_add_test(core_exports LABELS core SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportedSymbolsTest.cpp)
target_compile_definitions(core_exports PRIVATE VK_GL32_LIBRARY="$<TARGET_FILE:veyrakon_gl32>")
add_dependencies(core_exports veyrakon_gl32)
