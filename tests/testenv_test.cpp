// Every entry of the environment the build gives the tests reaches them, not only the first.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

TEST(TestEnvironment, EveryEntryArrives)
{
    if (!std::getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "run outside ctest: no environment was given";
    const struct {
        const char *name, *value;
    } entries[] = {
        {"SDL_VIDEODRIVER", "offscreen"}, {"ALSOFT_DRIVERS", "null"}, {"SDL_AUDIODRIVER", "dummy"}};
    for (const auto &e : entries) {
        const char *got = std::getenv(e.name);
        EXPECT_STREQ(got ? got : "(unset)", e.value) << e.name;
    }
}
