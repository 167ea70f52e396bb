# The file watcher: registration, poll order and change detection over files
# whose times the tests set (local time is UTC here).
vk_add_test(scene_filewatcher LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileWatcherTest.cpp
  ENV TZ=UTC)
