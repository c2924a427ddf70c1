# The RAR reader and writer are compiled into this test again with the address and
# undefined-behaviour sanitizers, so damaged and hostile archives are checked for out-of-bounds
# access and leaks, not only for their status. unar serves as the independent extractor.
target_sources(rar_test PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/unrar/rarextract.cpp
  ${PROJECT_SOURCE_DIR}/platform/unrar/rarcrypt.cpp
  ${PROJECT_SOURCE_DIR}/platform/unrar/rarunpack20.cpp
  ${PROJECT_SOURCE_DIR}/platform/unrar/raraudio.cpp
  ${PROJECT_SOURCE_DIR}/tools/lib/rar/rarwriter.cpp
  ${PROJECT_SOURCE_DIR}/tools/lib/rar/rarencode20.cpp)
target_compile_options(rar_test PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(rar_test PRIVATE -fsanitize=address,undefined)
