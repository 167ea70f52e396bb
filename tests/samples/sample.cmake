# The sample host runs end to end: it loads the built library by path, opens
# an offscreen window, builds a texture, a program and a lit, shadowed scene
# from model files it writes, saves a screenshot of the scene under its 2D
# work and plays a clip on the null audio device.
set(VK_SAMPLE_OUT ${CMAKE_CURRENT_BINARY_DIR}/sample_out)
file(MAKE_DIRECTORY ${VK_SAMPLE_OUT})
add_test(NAME sample_host_runs
  COMMAND sample_host $<TARGET_FILE:veyrakon_gl32> ${CMAKE_SOURCE_DIR}/assets/ ${VK_SAMPLE_OUT})
set_tests_properties(sample_host_runs PROPERTIES
  LABELS "window"
  ENVIRONMENT "${VK_TEST_ENV}"
  PASS_REGULAR_EXPRESSION "shader sample \\(sample.vsh \\+ sample.fsh\\) -> 0.*Scene: 4 models.*texture's middle: \\(128, 128, 128, 255\\).*Screenshot: .*sample_screenshot.png.*playing clip sample_tone"
  FAIL_REGULAR_EXPRESSION "Assertion failed|caused an OpenGL error|ERROR: AddressSanitizer|runtime error|Could not find|not available yet"
  TIMEOUT 120)
