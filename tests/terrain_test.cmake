# The terrain reads its height data and colour planes by computed index; build those sources into
# the test with AddressSanitizer and UBSan so any read past the guarded storage fails the run.
target_sources(${name} PRIVATE
  ${PROJECT_SOURCE_DIR}/engine/src/tlandscape.cpp)
target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(${name} PRIVATE -fsanitize=address,undefined)
