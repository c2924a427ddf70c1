# The sky is compiled into this test again with the address, leak and undefined-behaviour
# sanitizers, so copies, re-initialisation and damaged files are checked for stray frees and leaks.
target_sources(sky_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/src/tskysystem.cpp)
target_compile_options(sky_test PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(sky_test PRIVATE -fsanitize=address,undefined)
