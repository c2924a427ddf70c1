# The particle system is compiled into this test with recording effect handlers of the test's own
# in place of the engine's (which do nothing), so every call that reaches a handler is seen.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine/src/particles/tparticle.cpp)
