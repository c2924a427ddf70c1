# The font reader and drawing are compiled into this test again with the address and
# undefined-behaviour sanitizers, so damaged description files are checked for stray reads too.
kaleidra_test_sanitized_sources(tfont_test engine/src/tfont.cpp)
# The readability tests draw with the generated font.
kaleidra_test_uses_show_data(tfont_test)
