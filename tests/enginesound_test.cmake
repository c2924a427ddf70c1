# The samples and the stream come from the data set.
if(TARGET showdata)
  add_dependencies(enginesound_test showdata)
endif()
