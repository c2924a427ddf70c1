# The environment and the particle system are compiled into this test again with AddressSanitizer
# and UBSan, so damaged files and shared copies are checked for stray reads and double frees.
target_sources(${name} PRIVATE
  ${PROJECT_SOURCE_DIR}/engine/src/tlandscapeenvironment.cpp
  ${PROJECT_SOURCE_DIR}/engine/src/tparticle.cpp
  ${PROJECT_SOURCE_DIR}/engine/src/tparticleeffects.cpp)
target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(${name} PRIVATE -fsanitize=address,undefined)
# One case loads the generated environment file.
if(TARGET showdata)
  add_dependencies(${name} showdata)
endif()
