# The show run reads its data from the generated data set; one run at 2 fps over the whole show.
kaleidra_test_uses_show_data(pictures_test)
set(TEST_TIMEOUT 1500)
