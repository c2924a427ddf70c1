# One case loads the generated particle files.
kaleidra_test_uses_show_data(${name})
