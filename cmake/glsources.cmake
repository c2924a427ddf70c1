# Sources that include <GL/gl.h> or <GL/glu.h> are built once per GL (real OpenGL, and OpenGL ES
# through platform/gles1on2 when that build is on); every other source is compiled once and
# shared by both.
function(kaleidra_split_gl_sources gl_var plain_var)
  set(gl "")
  set(plain "")
  foreach(src ${ARGN})
    file(STRINGS ${src} hits REGEX "^[ \t]*#[ \t]*include[ \t]*<GL/")
    if(hits)
      list(APPEND gl ${src})
    else()
      list(APPEND plain ${src})
    endif()
  endforeach()
  set(${gl_var} ${gl} PARENT_SCOPE)
  set(${plain_var} ${plain} PARENT_SCOPE)
endfunction()
