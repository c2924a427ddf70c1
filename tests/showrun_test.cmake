# One run of the whole show on the virtual clock, slow under llvmpipe on a busy machine.
set(TEST_TIMEOUT 1500)
