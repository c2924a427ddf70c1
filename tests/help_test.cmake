# Runs the show's programs and tools as processes.
add_dependencies(${name} kaleidra kaleidra-windowed capture shot qorpack mkdata mkmusic)
