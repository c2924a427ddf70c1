# The stream and sample cases play the data set's sound files. The sound layer is compiled into
# this test again with the address and undefined-behaviour sanitizers, so damaged files are
# checked for stray reads, not only for their status.
if(TARGET showdata)
  add_dependencies(sound_test showdata)
endif()
target_sources(sound_test PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/sound/fsound.cpp
  ${PROJECT_SOURCE_DIR}/engine/src/tsound3d.cpp
  ${PROJECT_SOURCE_DIR}/engine/src/tmusic.cpp)
target_compile_options(sound_test PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(sound_test PRIVATE -fsanitize=address,undefined)
