# The signal and memory tests run the real command-line tool.
add_dependencies(packer_test qorpack)
