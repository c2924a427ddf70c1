# The stream and sample cases play the data set's sound files.
kaleidra_test_uses_show_data(sound_test)
