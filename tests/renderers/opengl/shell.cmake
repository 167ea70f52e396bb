# The renderer shell: singleton and settings, host-context and window modes,
# presentation, pipeline state, statistics and OpenGL diagnostics.
vk_add_test(renderer_shell LABELS core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RendererShellTest.cpp)

vk_add_test(renderer_shell_gl LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellGLTest.cpp)

vk_add_test(renderer_present_gl LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresentFrameTest.cpp
  ENV TZ=UTC)

# One process per window configuration: the test runs this driver.
add_executable(renderer_window_driver ${CMAKE_CURRENT_LIST_DIR}/ShellWindowDriver.cpp)
target_compile_options(renderer_window_driver PRIVATE ${VK_WARNINGS})
target_link_libraries(renderer_window_driver PRIVATE veyrakon_internal)
target_include_directories(renderer_window_driver PRIVATE ${CMAKE_SOURCE_DIR}/tests)

vk_add_test(renderer_window LABELS window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowModeTest.cpp)
target_compile_definitions(renderer_window PRIVATE
  SHELL_WINDOW_DRIVER="$<TARGET_FILE:renderer_window_driver>")
add_dependencies(renderer_window renderer_window_driver)
