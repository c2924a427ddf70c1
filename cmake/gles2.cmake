# The show on OpenGL ES 2.0 through our fixed-function layer (platform/gles1on2), for the browser
# build and for the test that compares it with real GL. The sources that call GL are compiled
# again with the layer's <GL/gl.h>; every other object is the one the real-GL build made.
#   gles1on2            the layer, on libGLESv2 and libEGL
#   qorplatform_gles2   qorVelmora_gles2   kaleidra_core_gles2   the static pieces of the show
#   shot-gles2          the shot tool on the layer
# With -DKALEIDRA_GL=gles2 the programs kaleidra and kaleidra-windowed are linked from them.
if(NOT (KALEIDRA_GL STREQUAL "gles2" OR KALEIDRA_TESTS))
  return()
endif()
find_library(GLESV2_LIBRARY GLESv2 REQUIRED)
find_library(EGL_LIBRARY EGL REQUIRED)

set(GLES1ON2_DIR ${PROJECT_SOURCE_DIR}/platform/gles1on2)
file(GLOB GLES1ON2_SOURCES CONFIGURE_DEPENDS ${GLES1ON2_DIR}/*.cpp)
add_library(gles1on2 STATIC ${GLES1ON2_SOURCES})
# The layer itself calls the real GL names, so only its users get the shim headers.
target_include_directories(gles1on2 PRIVATE ${GLES1ON2_DIR} INTERFACE ${GLES1ON2_DIR}/shim ${GLES1ON2_DIR})
# Its own sources see the OpenGL ES 2.0 entry points, which <GL/glext.h> declares under this name.
target_compile_definitions(gles1on2 PRIVATE GL_GLEXT_PROTOTYPES INTERFACE KALEIDRA_GLES2)
target_link_libraries(gles1on2 PUBLIC ${GLESV2_LIBRARY} ${EGL_LIBRARY})

# The show never opens the DirectDraw stand-in, the one part written for desktop GL.
list(FILTER PLATFORM_GL_SOURCES EXCLUDE REGEX "/ddraw/")
file(GLOB PLATFORM_GLES_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*/*.cpp)
list(FILTER PLATFORM_GLES_SOURCES EXCLUDE REGEX "/(gles1on2|ddraw)/")
kaleidra_split_gl_sources(PLATFORM_GLES_SOURCES unused ${PLATFORM_GLES_SOURCES})
add_library(qorplatform_gles2 STATIC $<TARGET_OBJECTS:qorplatform_plain> ${PLATFORM_GLES_SOURCES})
target_include_directories(qorplatform_gles2 PUBLIC $<TARGET_PROPERTY:qorplatform,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(qorplatform_gles2 PUBLIC gles1on2 PkgConfig::SDL2 PNG::PNG ZLIB::ZLIB PkgConfig::OPENAL
  PkgConfig::OPENMPT PkgConfig::SNDFILE PkgConfig::MPG123 Threads::Threads)

file(GLOB ENGINE_GLES_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/src/*/*.cpp)
kaleidra_split_gl_sources(ENGINE_GLES_SOURCES unused ${ENGINE_GLES_SOURCES})
add_library(qorVelmora_gles2 STATIC $<TARGET_OBJECTS:qorVelmora_plain> ${ENGINE_GLES_SOURCES})
target_include_directories(qorVelmora_gles2 PUBLIC $<TARGET_PROPERTY:qorVelmora,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(qorVelmora_gles2 PUBLIC qorplatform_gles2)

file(GLOB DEMO_GLES_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/demo/*.cpp)
list(FILTER DEMO_GLES_SOURCES EXCLUDE REGEX "/main\\.cpp$")
kaleidra_split_gl_sources(DEMO_GLES_SOURCES unused ${DEMO_GLES_SOURCES})
add_library(kaleidra_core_gles2 STATIC $<TARGET_OBJECTS:kaleidra_core_plain> ${DEMO_GLES_SOURCES})
target_include_directories(kaleidra_core_gles2 PUBLIC ${PROJECT_SOURCE_DIR}/demo PRIVATE ${PROJECT_BINARY_DIR}/demo)
target_link_libraries(kaleidra_core_gles2 PUBLIC qorVelmora_gles2 qor3DPacker)

set(TOOLKIT_DIR ${PROJECT_SOURCE_DIR}/tools/lib)
add_executable(shot-gles2 ${PROJECT_SOURCE_DIR}/tools/shot/shot.cpp ${TOOLKIT_DIR}/showrunner/showrunner.cpp
  ${TOOLKIT_DIR}/leftovers/leftovers.cpp ${TOOLKIT_DIR}/images/pngwrite.cpp)
target_include_directories(shot-gles2 PRIVATE ${TOOLKIT_DIR})
target_link_libraries(shot-gles2 PRIVATE kaleidra_core_gles2)
set_target_properties(shot-gles2 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
