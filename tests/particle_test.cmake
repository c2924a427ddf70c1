# The particle system is compiled into this test again with AddressSanitizer and UBSan, so the
# particle arrays shared between callers and the registry, the type records and the line buffers
# are checked for double frees, leaks and stray reads.
target_sources(${name} PRIVATE
  ${PROJECT_SOURCE_DIR}/engine/src/tparticle.cpp
  ${PROJECT_SOURCE_DIR}/engine/src/tparticleeffects.cpp)
target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(${name} PRIVATE -fsanitize=address,undefined)
# One case loads the generated particle files.
if(TARGET showdata)
  add_dependencies(${name} showdata)
endif()
