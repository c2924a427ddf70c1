# The data-set tests run the real mkdata program.
add_dependencies(data_test mkdata)
target_compile_definitions(data_test PRIVATE MKDATA_PATH="$<TARGET_FILE:mkdata>")
