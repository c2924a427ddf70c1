# The sky is compiled into this test again with the address, leak and undefined-behaviour
# sanitizers, so copies, re-initialisation and damaged files are checked for stray frees and leaks.
kaleidra_test_sanitized_sources(sky_test engine/src/tskysystem.cpp)
