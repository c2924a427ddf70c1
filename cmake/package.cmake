# Packages for people who want to watch the show or build on the engine:
#   cpack --config build/CPackConfig.cmake        (or `cmake --build build --target package`)
# writes into build/packages/:
#   kaleidra_<version>_<arch>.deb           the show with its data, launchers, menu entry and
#                                           icon, the capture and packer tools
#   libqorvelmora1_<version>_<arch>.deb     the engine's and the packer's shared libraries
#   libqorvelmora-dev_<version>_<arch>.deb  headers, CMake package, pkg-config files, API
#                                           reference and the examples' data
#   kaleidra-<version>-Linux.tar.gz         all of it in one relocatable tree (bin/kaleidra runs it)
# The .deb files declare what they need (dpkg-shlibdeps), so `apt install ./kaleidra_*.deb`
# pulls the rest on a fresh Debian.
# Every package carries its copyright and changelog in /usr/share/doc/<package>/.
configure_file(${PROJECT_SOURCE_DIR}/content/package/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
execute_process(COMMAND gzip -n -9 -c ${CMAKE_BINARY_DIR}/package/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog.gz)
foreach(_component_package show:kaleidra libs:libqorvelmora1 dev:libqorvelmora-dev)
  string(REPLACE ":" ";" _pair ${_component_package})
  list(GET _pair 0 _component)
  list(GET _pair 1 _package)
  install(FILES ${PROJECT_SOURCE_DIR}/content/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
endforeach()
# qorpack is linked statically on purpose (see tools/qorpack/qorpack.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/content/package/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kaleidra COMPONENT show)

# Packaging (and installing) takes the build as it is rather than first checking every target
# of the tree, tests and benchmarks included: build first, as ./run and ./test do.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME kaleidra)
set(CPACK_PACKAGE_VENDOR "kaleidra developers")
set(CPACK_PACKAGE_CONTACT "kaleidra developers <maintainers@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packageoptions.cmake)

set(CPACK_COMPONENTS_ALL show libs dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The show's own programs link the libraries of the libs package, found here while packaging.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/engine ${CMAKE_BINARY_DIR}/packer ${CMAKE_BINARY_DIR})

set(CPACK_COMPONENT_SHOW_DISPLAY_NAME "kaleidra")
set(CPACK_COMPONENT_SHOW_DEPENDS libs)
set(CPACK_COMPONENT_DEV_DEPENDS libs)
set(CPACK_DEBIAN_SHOW_PACKAGE_NAME kaleidra)
set(CPACK_DEBIAN_SHOW_PACKAGE_SECTION video)
# llvmpipe draws where there is no GPU driver.
set(CPACK_DEBIAN_SHOW_PACKAGE_DEPENDS "libgl1-mesa-dri")
# Descriptions: the first line is the synopsis; CPack indents the rest.
set(CPACK_DEBIAN_SHOW_DESCRIPTION "real-time audiovisual demo of thirteen scenes
One fixed 118-second show (cloud layers, logos and text, an animated model, a noise-deformed
sphere, a knot of glowing sprites, a flight over a terrain, a strobing tunnel, a spinning ring
and metaballs) in an 800 x 600 OpenGL window while a tracker module plays. Includes the
capture tool, which writes the show to a video file without a display.")
set(CPACK_DEBIAN_LIBS_PACKAGE_NAME libqorvelmora1)
set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBS_DESCRIPTION "3D engine and LZW packer libraries of kaleidra
qorVelmora: math, ROAM terrain, sky, fog, particles, MD2 models, textures, fonts, GUI,
streamed music and 3D sound on OpenGL. qor3DPacker: the LZW packer of the show's data files.")
# The shared libraries are registered through dpkg's ldconfig trigger.
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/content/package/triggers)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqorvelmora-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libgl-dev, libglu1-mesa-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the qorVelmora engine and qor3DPacker
Headers, CMake package (find_package(qorVelmora)), pkg-config files, the API reference and
the data the engine's examples read.")
include(CPack)
