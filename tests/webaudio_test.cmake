# The page's music: the rendered file against libopenmpt's own render (decoded with libmpg123),
# and the page in headless Chromium playing it in step with the show.
kaleidra_test_uses_show_data(webaudio_test)
if(TARGET showmusic)
  add_dependencies(webaudio_test showmusic)
endif()
target_link_libraries(${name} PRIVATE PkgConfig::OPENMPT PkgConfig::MPG123)
# Page runs of 10 to 30 s each.
set(TEST_COST 45)
