# The MD2 loader and drawing code are compiled into this test again with the address and
# undefined-behaviour sanitizers, so the damaged-file cases are checked for stray reads too.
target_sources(tmd2_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/src/tmd2.cpp)
target_compile_options(tmd2_test PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_link_options(tmd2_test PRIVATE -fsanitize=address,undefined)
