# The page as a visitor meets it, in headless Chromium driven through DevTools: the shared page
# build (BuildWebPage), then about ten short page runs.
kaleidra_test_uses_show_data(webvisit_test)
if(TARGET showmusic)
  add_dependencies(webvisit_test showmusic)
endif()
set(TEST_COST 90)
