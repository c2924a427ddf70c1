# The GUI readers and widgets are compiled into this test again with the address and
# undefined-behaviour sanitizers, so short and garbage description files are checked for stray
# reads and undefined conversions too.
kaleidra_test_sanitized_sources(tgui_test engine/src/tgui.cpp)
# The generated GUI set is drawn too.
kaleidra_test_uses_show_data(tgui_test)
