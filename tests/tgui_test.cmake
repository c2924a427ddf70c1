# The GUI readers and widgets are compiled into this test again with the address and
# undefined-behaviour sanitizers, so short and garbage description files are checked for stray
# reads and undefined conversions too.
target_sources(tgui_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/src/tgui.cpp)
target_compile_options(tgui_test PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(tgui_test PRIVATE -fsanitize=address,undefined)
# The generated GUI set is drawn too.
if(TARGET showdata)
  add_dependencies(tgui_test showdata)
endif()
