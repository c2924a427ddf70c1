# The flight runs on the generated show data.
kaleidra_test_uses_show_data(${name})
# Record the demo's gluPerspective calls: the scene's projection is replaced by the sky's at once,
# so the call itself is the only trace of it.
target_link_options(${name} PRIVATE -Wl,--wrap=gluPerspective)
