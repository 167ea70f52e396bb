# A host's own GL calls between library calls: the unpack state around every
# upload and the bindings that the library must not trust.
vk_add_test(host_gl_state LABELS gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostGLStateTest.cpp)
