# The particle system is compiled into this test again with AddressSanitizer and UBSan, so the
# particle arrays shared between callers and the registry, the type records and the line buffers
# are checked for double frees, leaks and stray reads.
kaleidra_test_sanitized_sources(${name} engine/src/tparticle.cpp engine/src/tparticleeffects.cpp)
# One case loads the generated particle files.
kaleidra_test_uses_show_data(${name})
