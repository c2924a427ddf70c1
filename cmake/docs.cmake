# The API reference: `cmake --build build --target docs` writes HTML pages from the engine's
# public headers into build/docs/html (Doxygen, when installed); the install puts them with
# docs/getting-started.md under P/share/doc/qorVelmora/. Header comments are plain // lines;
# docs/headerfilter turns them into Doxygen's.
find_package(Doxygen QUIET)
set(QOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qorVelmora)
option(KALEIDRA_DOCS "Build the API reference with everything else" ON)
if(DOXYGEN_FOUND AND KALEIDRA_DOCS)
  set(DOXYGEN_PROJECT_NAME qorVelmora)
  set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
  set(DOXYGEN_PROJECT_BRIEF "The engine library of kaleidra")
  set(DOXYGEN_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/docs)
  set(DOXYGEN_GENERATE_LATEX NO)
  set(DOXYGEN_QUIET YES)
  # Every installed type, function and member has its sentence: one without fails the build
  # (and so ./test), naming it, after the whole reference has been written.
  set(DOXYGEN_EXTRACT_ALL NO)
  set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
  set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
  set(DOXYGEN_FULL_PATH_NAMES NO)
  set(DOXYGEN_FILTER_PATTERNS "*.h=${PROJECT_SOURCE_DIR}/docs/headerfilter")
  set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/getting-started.md)
  # Built with everything else, so an install always has the pages.
  doxygen_add_docs(docs ${ENGINE_PUBLIC_HEADERS} ${PLATFORM_PUBLIC_HEADERS}
    ${PROJECT_SOURCE_DIR}/docs/getting-started.md ALL
    COMMENT "API reference from the public headers")
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/docs/html DESTINATION ${QOR_DOC_DIR} OPTIONAL COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/getting-started.md DESTINATION ${QOR_DOC_DIR} COMPONENT dev)
