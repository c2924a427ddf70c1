# Builds the browser edition with Emscripten (scripts/build-web) and drives it in headless
# Chromium; compared with the shot tool's frames on the same data set.
kaleidra_test_uses_show_data(webshow_test)
add_dependencies(webshow_test shot)
# The page fetches the music beside it; BuildWebPage takes it as built.
if(TARGET showmusic)
  add_dependencies(webshow_test showmusic)
endif()
# Builds the page the first time, then Chromium draws 22 frames.
set(TEST_COST 70)
