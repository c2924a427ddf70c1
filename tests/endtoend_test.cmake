set(TEST_TIMEOUT 900)
# The whole show in real time.
set(TEST_COST 120)
