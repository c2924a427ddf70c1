# The font reader and drawing are compiled into this test again with the address and
# undefined-behaviour sanitizers, so damaged description files are checked for stray reads too.
target_sources(tfont_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/src/tfont.cpp)
target_compile_options(tfont_test PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(tfont_test PRIVATE -fsanitize=address,undefined)
# The readability tests draw with the generated font.
if(TARGET showdata)
  add_dependencies(tfont_test showdata)
endif()
