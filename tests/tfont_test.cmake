# The readability tests draw with the generated font.
kaleidra_test_uses_show_data(tfont_test)
