# The show run reads its data from the generated data set; one run at 2 fps over the whole show.
if(TARGET showdata)
  add_dependencies(pictures_test showdata)
endif()
set(TEST_TIMEOUT 1500)
