# The sample host runs end to end, as `bash scripts/run-sample.sh` runs it:
# without arguments (the built library and the source tree's assets), from
# its output directory, with the drivers that script chooses rather than the
# other tests' dummies. It loads the library by path, opens a window
# (offscreen without a display), builds a texture, a program and a lit,
# shadowed scene from model files it writes, saves a screenshot of the scene
# under its 2D work, plays a clip and ends without a signal.
set(VK_SAMPLE_OUT ${CMAKE_CURRENT_BINARY_DIR}/sample_out)
file(MAKE_DIRECTORY ${VK_SAMPLE_OUT})
add_test(NAME sample_host_runs
  COMMAND env -u SDL_AUDIODRIVER -u SDL_VIDEODRIVER -u ALSOFT_DRIVERS
    bash ${CMAKE_SOURCE_DIR}/scripts/sample-env.sh $<TARGET_FILE:sample_host>)
set_tests_properties(sample_host_runs PROPERTIES
  LABELS "window"
  ENVIRONMENT "${VK_TEST_ENV}"
  WORKING_DIRECTORY ${VK_SAMPLE_OUT}
  PASS_REGULAR_EXPRESSION "shader sample \\(sample.vsh \\+ sample.fsh\\) -> 0.*Scene: 4 models.*texture's middle: \\(128, 128, 128, 255\\).*Screenshot: .*sample_screenshot.png.*playing clip sample_tone"
  FAIL_REGULAR_EXPRESSION "Assertion failed|caused an OpenGL error|ERROR: AddressSanitizer|runtime error|Could not find|not available yet"
  TIMEOUT 120)
