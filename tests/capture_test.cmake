# Runs the capture tool, ffprobe/ffmpeg and the shot tool as processes; libopenmpt is the reference for the sound.
target_link_libraries(${name} PRIVATE PkgConfig::OPENMPT)
add_dependencies(${name} capture shot hasdisplay)
set(TEST_TIMEOUT 900)
# Whole captures and frame comparisons.
set(TEST_COST 30)
