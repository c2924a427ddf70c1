# The music suite checks the module with two independent players: libopenmpt and libxmp.
pkg_check_modules(XMP REQUIRED IMPORTED_TARGET libxmp)
target_link_libraries(${name} PRIVATE PkgConfig::OPENMPT PkgConfig::XMP)
