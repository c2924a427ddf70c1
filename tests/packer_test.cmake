# The codec is compiled into this test again with the address and undefined-behaviour sanitizers,
# so damaged-stream cases are checked for out-of-bounds access, not only for their status.
target_sources(packer_test PRIVATE
  ${PROJECT_SOURCE_DIR}/packer/qor3dpacker.cpp
  ${PROJECT_SOURCE_DIR}/packer/lzwcodec.cpp)
target_compile_options(packer_test PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(packer_test PRIVATE -fsanitize=address,undefined)
# The signal and memory tests run the real command-line tool.
add_dependencies(packer_test qorpack)
