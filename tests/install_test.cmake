# Installing, configuring and building the examples take a while on a loaded machine.
set(TEST_TIMEOUT 1200)
# Configures and builds the examples.
set(TEST_COST 25)
