# The show run reads its textures from the generated data set.
kaleidra_test_uses_show_data(metaballshow_test)
