# One case loads the generated environment file.
kaleidra_test_uses_show_data(${name})
