# The manager fills the guarded height buffer and colour planes the terrain reads by computed
# index; build both with AddressSanitizer and UBSan so a read or write past them fails the run.
target_sources(${name} PRIVATE
  ${PROJECT_SOURCE_DIR}/engine/src/tlandscape.cpp
  ${PROJECT_SOURCE_DIR}/engine/src/tlandscapeutil.cpp)
target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(${name} PRIVATE -fsanitize=address,undefined)
