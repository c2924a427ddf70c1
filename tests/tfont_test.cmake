# The readability tests draw with the generated font.
if(TARGET showdata)
  add_dependencies(tfont_test showdata)
endif()
