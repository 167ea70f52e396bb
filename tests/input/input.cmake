# Keyboard and mouse under a private Xvfb server with events injected by
# xdotool; skips when no X server can be started.
vk_add_test(input_devices LABELS window SOURCES ${CMAKE_CURRENT_LIST_DIR}/InputTests.cpp)
