# The RAR reader and writer are compiled into this test again with the address and
# undefined-behaviour sanitizers, so damaged and hostile archives are checked for out-of-bounds
# access and leaks, not only for their status. unar serves as the independent extractor.
kaleidra_test_sanitized_sources(rar_test
  platform/unrar/rarextract.cpp
  platform/unrar/rarcrypt.cpp
  platform/unrar/rarunpack20.cpp
  platform/unrar/raraudio.cpp
  tools/lib/rar/rarwriter.cpp
  tools/lib/rar/rarencode20.cpp)
