# The environment and the particle system are compiled into this test again with AddressSanitizer
# and UBSan, so damaged files and shared copies are checked for stray reads and double frees.
kaleidra_test_sanitized_sources(${name}
  engine/src/tlandscapeenvironment.cpp
  engine/src/tparticle.cpp
  engine/src/tparticleeffects.cpp)
# One case loads the generated environment file.
kaleidra_test_uses_show_data(${name})
