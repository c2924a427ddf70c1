# The show run reads its textures from the generated data set.
if(TARGET showdata)
  add_dependencies(metaballshow_test showdata)
endif()
