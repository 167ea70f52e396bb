# Asset paths that name a directory, a pipe or a device, for every reader.
vk_add_test(non_regular_asset_paths_gl LABELS gl MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NonRegularAssetPathsGLTest.cpp)
