# The test reads the engine's folders in the source tree.
target_compile_definitions(layout_test PRIVATE ENGINE_SOURCE_DIR="${PROJECT_SOURCE_DIR}/engine")
