# Per generator: the .deb installs under /usr; the .tar.gz keeps a relocatable tree.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
