# The show's own images are loaded as a table of cases.
kaleidra_test_uses_show_data(texture_test)
