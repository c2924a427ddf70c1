# qorpack is started once per file, so its start-up counts: linked statically, with the codec
# compiled in, it loads no shared C++ runtime (a few milliseconds, as long as packing a 1 MB
# file takes). Where static linking is not possible (sanitizer builds) it links dynamically.
add_executable(qorpack ${CMAKE_CURRENT_LIST_DIR}/qorpack.cpp ${PROJECT_SOURCE_DIR}/packer/lzwcodec.cpp
  ${PROJECT_SOURCE_DIR}/packer/qor3dpacker.cpp)
target_include_directories(qorpack PRIVATE ${PROJECT_SOURCE_DIR}/packer)
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -static)
check_cxx_source_compiles("int main() { return 0; }" QORPACK_LINKS_STATICALLY)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QORPACK_LINKS_STATICALLY)
  target_link_options(qorpack PRIVATE -static)
endif()
