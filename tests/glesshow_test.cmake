# Runs the shot tool on real GL and on the OpenGL ES layer as two processes over the data set.
kaleidra_test_uses_show_data(glesshow_test)
add_dependencies(glesshow_test shot shot-gles2)
