# Whole frames of the cube grid (unlit and point-lit) and of the sample
# host's scene (with the sample's own lit material files) compared with the
# pictures stored beside this file.
vk_add_test(renderer_frame_pictures_gl LABELS gl LIBS vk_model_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FramePictureTest.cpp MAIN)
target_compile_definitions(renderer_frame_pictures_gl PRIVATE
  VK_FRAME_PICTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/pictures"
  VK_SAMPLE_SHADER_DIR="${PROJECT_SOURCE_DIR}/samples/shaders")
