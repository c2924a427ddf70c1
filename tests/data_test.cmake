# The data-set tests run the real mkdata program.
add_dependencies(data_test mkdata)
# Building the tests brings the show's data set up to date first.
kaleidra_test_uses_show_data(data_test)
