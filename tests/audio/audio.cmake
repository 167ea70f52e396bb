# Audio clips and playback; openal-soft's null backend stands in for a sound card.
vk_add_test(audio_clips LABELS audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioTests.cpp ${CMAKE_SOURCE_DIR}/samples/SampleSound.cpp)

# Deleting the Audio object releases every OpenAL name (read from openal-soft's log).
vk_add_test(audio_teardown LABELS audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioTeardownTest.cpp)

# A played clip reaches openal-soft's wave-file backend as sound (its own
# process: the backend is chosen when OpenAL starts).
vk_add_test(audio_wave_output LABELS audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaveOutputTest.cpp)

# No sound device: the object is made, says so and loads nothing (its own
# process: the backend is chosen when OpenAL starts).
vk_add_test(audio_no_device LABELS audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioNoDeviceTest.cpp)

# The Ogg Vorbis decoder over bytes: formats, the byte limit, broken files.
vk_add_test(audio_ogg_reader LABELS audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/OggReaderTest.cpp)
