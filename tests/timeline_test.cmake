# The timeline's calls into the scenes are observed at link time: every scene entry point is
# wrapped, so the test sees each call (and passes it on to the real scene when it wants to).
foreach(sym _Z13SceneBackdropv _Z12SceneCirclesv _Z10SceneLogosv _Z15SceneRisingTextv
            _Z12SceneCreditsv _Z18SceneCornerCirclesv _Z10SceneModelv _Z11SceneSpherev
            _Z9SceneKnotv _Z14SceneLandscapev _Z11SceneStrobev _Z9SceneRingv _Z14SceneMetaballsv)
  target_link_options(${name} PRIVATE "LINKER:--wrap=${sym}")
endforeach()
