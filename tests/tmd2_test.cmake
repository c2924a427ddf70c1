# The MD2 loader and drawing code are compiled into this test again with the address and
# undefined-behaviour sanitizers, so the damaged-file cases are checked for stray reads too.
kaleidra_test_sanitized_sources(tmd2_test engine/src/tmd2.cpp)
