# webmusic renders the show's music for the browser edition (libopenmpt, encoded with LAME); the
# `showmusic` target makes build/web-music/music.mp3 from the data set, once per data set, and the
# page's archive (build/web-music/cm.paq: the data set's without the module, which the page plays
# as the recording).
add_executable(webmusic ${CMAKE_CURRENT_LIST_DIR}/webmusic.cpp)
target_link_libraries(webmusic PRIVATE toolkit PkgConfig::OPENMPT)
find_library(WEBMUSIC_LAME_LIBRARY mp3lame REQUIRED)
target_link_libraries(webmusic PRIVATE ${WEBMUSIC_LAME_LIBRARY})
if(KALEIDRA_DATA)
  set(SHOW_MUSIC ${CMAKE_BINARY_DIR}/web-music/music.mp3)
  add_custom_command(OUTPUT ${SHOW_MUSIC} ${CMAKE_BINARY_DIR}/web-music/cm.paq
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/web-music
    COMMAND webmusic ${SHOW_DIR} ${SHOW_MUSIC} --archive ${CMAKE_BINARY_DIR}/web-music/cm.paq
    DEPENDS webmusic ${SHOW_DIR}/.stamp
    COMMENT "Rendering the show's music for the browser edition")
  add_custom_target(showmusic DEPENDS ${SHOW_MUSIC})
  add_dependencies(showmusic showdata)
endif()
