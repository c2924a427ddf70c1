# The samples and the stream come from the data set.
kaleidra_test_uses_show_data(enginesound_test)
