# The format check is a script; the test runs it on scratch repositories.
target_compile_definitions(formatcheck_test PRIVATE CHECK_FORMAT_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/check-format")
