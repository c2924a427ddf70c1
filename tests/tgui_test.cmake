# The generated GUI set is drawn too.
kaleidra_test_uses_show_data(tgui_test)
