# The model reader's parse and load of a large model file beside read().
vk_add_benchmark(model_file_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelFileBenchmark.cpp
  LIBS vk_model_writer)
