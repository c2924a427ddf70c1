# The codec is compiled into this test again with the address and undefined-behaviour sanitizers,
# so damaged-stream cases are checked for out-of-bounds access, not only for their status.
kaleidra_test_sanitized_sources(packer_test packer/qor3dpacker.cpp packer/lzwcodec.cpp)
# The signal and memory tests run the real command-line tool.
add_dependencies(packer_test qorpack)
