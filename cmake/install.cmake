# What `cmake --install build --prefix P` puts where:
#   P/lib/libqorVelmora.so.1, libqor3DPacker.so.1     the two libraries (versioned, with SONAME)
#   P/include/qorVelmora/, P/include/qor3DPacker/      their public headers, all in one folder
#                                                     each (#include <qorVelmora/tvector.h>)
#   P/lib/cmake/qorVelmora/                            find_package(qorVelmora CONFIG)
#   P/lib/pkgconfig/qorVelmora.pc, qor3DPacker.pc      pkg-config
#   P/bin/qorpack, capture                             tools
#   P/bin/kaleidra, kaleidra-windowed                  launchers that run the show from
#   P/lib/kaleidra/, P/share/kaleidra/                 the programs and the generated data
#   P/share/qorVelmora/examples/                      the same data unpacked, for the examples
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Packages (cmake/package.cmake) split the installation in three: `libs` (the two shared
# libraries), `dev` (what building against them needs) and `show` (everything else).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME show)

set_target_properties(qorVelmora qor3DPacker PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# Public headers of the engine: every engine header, plus the stand-in headers they include
# (followed until nothing new turns up), so an installed header never names a missing file. The
# input and DirectX wrappers only declare the stand-ins' types; the stand-in headers themselves
# (key codes, fog modes, the device calls) are installed beside them for programs that ask. The
# sound layer's header comes too: it holds the offline render that tests sound without a device.
file(GLOB ENGINE_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/engine/src/*/*.h)
list(FILTER ENGINE_PUBLIC_HEADERS EXCLUDE REGEX "/engine/src/internal/")
set(PLATFORM_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/platform/dinput/dinput7.h
  ${PROJECT_SOURCE_DIR}/platform/ddraw/d3d7.h ${PROJECT_SOURCE_DIR}/platform/sound/fsound.h)
set(_pending ${ENGINE_PUBLIC_HEADERS} ${PLATFORM_PUBLIC_HEADERS})
while(_pending)
  list(POP_FRONT _pending _header)
  file(STRINGS ${_header} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line ${_includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" _name "${_line}")
    file(GLOB _engine ${PROJECT_SOURCE_DIR}/engine/src/*/${_name})
    if(NOT _engine)
      file(GLOB _found ${PROJECT_SOURCE_DIR}/platform/*/${_name})
      foreach(_f ${_found})
        if(NOT _f IN_LIST PLATFORM_PUBLIC_HEADERS)
          list(APPEND PLATFORM_PUBLIC_HEADERS ${_f})
          list(APPEND _pending ${_f})
        endif()
      endforeach()
    endif()
  endforeach()
endwhile()

install(TARGETS qorVelmora qor3DPacker EXPORT qorVelmoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs)
install(FILES ${ENGINE_PUBLIC_HEADERS} ${PLATFORM_PUBLIC_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qorVelmora COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/packer/qor3dpacker.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qor3DPacker COMPONENT dev)

set(QOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qorVelmora)
install(EXPORT qorVelmoraTargets NAMESPACE qorVelmora:: DESTINATION ${QOR_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qorVelmoraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/qorVelmoraConfig.cmake INSTALL_DESTINATION ${QOR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/qorVelmoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/qorVelmoraConfig.cmake
  ${CMAKE_BINARY_DIR}/package/qorVelmoraConfigVersion.cmake DESTINATION ${QOR_CMAKE_DIR}
  COMPONENT dev)

foreach(_pc qorVelmora qor3DPacker)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${CMAKE_BINARY_DIR}/package/${_pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endforeach()

# Tools and the demo find the libraries relative to themselves, wherever the prefix is.
foreach(_tool qorpack capture)
  if(TARGET ${_tool})
    get_target_property(_link ${_tool} LINK_OPTIONS)
    if(NOT "-static" IN_LIST _link) # a static program has no search path to set
      set_target_properties(${_tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
set_target_properties(kaleidra kaleidra-windowed PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS kaleidra kaleidra-windowed RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/kaleidra)
if(KALEIDRA_DATA)
  install(DIRECTORY ${SHOW_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kaleidra
    PATTERN ".stamp" EXCLUDE)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/example-data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qorVelmora/examples
    COMPONENT dev PATTERN ".stamp" EXCLUDE)
endif()
foreach(_variant kaleidra kaleidra-windowed)
  set(KALEIDRA_PROGRAM ${_variant})
  set(KALEIDRA_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(KALEIDRA_DATADIR ${CMAKE_INSTALL_DATADIR})
  configure_file(${PROJECT_SOURCE_DIR}/scripts/kaleidra-launcher.in
    ${CMAKE_BINARY_DIR}/package/${_variant} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/package/${_variant} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
# For desktops: a menu entry and an icon.
install(FILES ${PROJECT_SOURCE_DIR}/content/desktop/kaleidra.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/content/desktop/kaleidra.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
include(${CMAKE_CURRENT_LIST_DIR}/docs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
