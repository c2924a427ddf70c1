# Built on the OpenGL ES layer: the shim's <GL/gl.h> maps the GL 1.x names onto it.
target_link_libraries(gles1on2_test PRIVATE gles1on2)
