# The stream and sample cases play the data set's sound files. The sound layer is compiled into
# this test again with the address and undefined-behaviour sanitizers, so damaged files are
# checked for stray reads, not only for their status.
kaleidra_test_uses_show_data(sound_test)
kaleidra_test_sanitized_sources(sound_test
  platform/sound/fsound.cpp
  platform/sound/fsoundfeed.cpp
  platform/sound/fsoundchannel.cpp
  engine/src/tsound3d.cpp
  engine/src/tmusic.cpp)
