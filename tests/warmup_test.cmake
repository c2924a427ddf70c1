# Start-up in the test process and two show runs in child processes, over the data set.
kaleidra_test_uses_show_data(warmup_test)
