// Which effect handler the particle system calls, when, and with what. The engine's handlers do
// nothing, so this program links the particle system with recording handlers of its own
// (particledispatch_test.cmake) and checks the calls they see.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"
#include "tparticle.h"
#include "ttimer.h"

namespace fs = std::filesystem;

namespace
{

struct Call {
    int handler; // type number the handler serves
    std::string hook;
    const void *container;
    const IParticleDefaultInfo *defaults;
};

std::vector<Call> gCalls;
// Runs inside every handler's Render when set, with the container it was handed.
std::function<void(const IParticleContainer *)> gDuringRender;

} // namespace

#define RECORDING_HANDLER(Class, type)                                                                       \
    void Class::Init(IParticleContainer *c, const IParticleDefaultInfo *d)                                   \
    {                                                                                                        \
        gCalls.push_back({type, "Init", c, d});                                                              \
    }                                                                                                        \
    void Class::Transform(IParticleContainer *c)                                                             \
    {                                                                                                        \
        gCalls.push_back({type, "Transform", c, nullptr});                                                   \
    }                                                                                                        \
    void Class::Render(const IParticleContainer *c)                                                          \
    {                                                                                                        \
        gCalls.push_back({type, "Render", c, nullptr});                                                      \
        if (gDuringRender)                                                                                   \
            gDuringRender(c);                                                                                \
    }

RECORDING_HANDLER(TParticleBitmappedExplosions, 1)
RECORDING_HANDLER(TParticleBubbles, 2)
RECORDING_HANDLER(TParticleRain, 3)
RECORDING_HANDLER(TParticleSmoke, 4)
RECORDING_HANDLER(TParticleSnow, 5)
RECORDING_HANDLER(TParticleSparks, 6)

namespace
{

const char *const TYPE_NAMES[6] = {"bitmapped_explosions", "bubbles", "rain", "smoke", "snow", "sparks"};

class Dispatch : public GLTest
{
  protected:
    void SetUp() override
    {
        dir = std::make_unique<ScratchDir>("dispatch");
        cwd = std::make_unique<CurrentDir>(dir->path());
        for (int type = 1; type <= 6; ++type) {
            const std::string folder = std::string("data/config/particles/") + TYPE_NAMES[type - 1];
            fs::create_directories(folder);
            std::ofstream(folder + "/" + TYPE_NAMES[type - 1] + ".cfg") << "none.tga\nE_SIN\nE_COS\n";
        }
        particles.Release();
        gCalls.clear();
    }
    void TearDown() override
    {
        particles.Release();
        cwd.reset();
        dir.reset();
    }
    // Registers one container of each type 1 to 7, at z = type.
    std::vector<std::unique_ptr<IParticleContainer>> AddOneOfEach()
    {
        std::vector<std::unique_ptr<IParticleContainer>> added;
        for (int type = 1; type <= 7; ++type) {
            added.push_back(std::make_unique<IParticleContainer>());
            added.back()->type = type;
            added.back()->position = IVector3D(0, 0, float(type));
            particles.Add(added.back().get());
        }
        return added;
    }

    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<CurrentDir> cwd;
    TTimer timer;
    TParticle particles{&timer};
};

} // namespace

TEST_F(Dispatch, AddCallsTheTypesHandlerInitWithItsFirstDefaultRecord)
{
    testing::internal::CaptureStderr(); // the short files are reported
    particles.Init();
    particles.Init(); // twelve records; Add keeps to the first six
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(TParticle::GetDefaultCount(), 12);
    gCalls.clear();

    const auto added = AddOneOfEach();
    ASSERT_EQ(gCalls.size(), 6u); // type 7 has no handler
    for (int type = 1; type <= 6; ++type) {
        const Call &c = gCalls[type - 1];
        SCOPED_TRACE(type);
        EXPECT_EQ(c.handler, type);
        EXPECT_EQ(c.hook, "Init");
        EXPECT_EQ(c.container, added[type - 1].get()); // the caller's record, not the copy
        EXPECT_EQ(c.defaults, TParticle::GetDefault(type - 1));
    }
    ASSERT_EQ(TParticle::GetContainerCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(*TParticle::GetContainer(i) == *added[i]);
}

TEST_F(Dispatch, AddWithoutDefaultRecordsCallsNoHandler)
{
    testing::internal::CaptureStderr();
    particles.Init();
    testing::internal::GetCapturedStderr();
    particles.Release();
    gCalls.clear();
    AddOneOfEach();
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(TParticle::GetContainerCount(), 7);
}

TEST_F(Dispatch, RenderReachesBubblesToSparksOncePerFrame)
{
    IVector3D a(1, 2, 3), b(4, 5, 6);
    particles.Render(&a, &b); // empty list
    EXPECT_TRUE(gCalls.empty());

    testing::internal::CaptureStderr();
    particles.Init();
    testing::internal::GetCapturedStderr();
    AddOneOfEach();
    AddOneOfEach();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        gCalls.clear();
        particles.Render(&a, frame == 1 ? nullptr : &b);
        // Two containers each of types 2 to 6, in list order, each its registered copy.
        ASSERT_EQ(gCalls.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            const int type = i % 5 + 2;
            const int entry = (i / 5) * 7 + type - 1;
            EXPECT_EQ(gCalls[i].handler, type);
            EXPECT_EQ(gCalls[i].hook, "Render");
            EXPECT_EQ(gCalls[i].container, TParticle::GetContainer(entry));
        }
    }
    EXPECT_FLOAT_EQ(a.x, 1);
    EXPECT_FLOAT_EQ(b.z, 6);
}

TEST_F(Dispatch, ReleaseEmptiesTheListsAndRenderThenCallsNothing)
{
    testing::internal::CaptureStderr();
    particles.Init();
    testing::internal::GetCapturedStderr();
    AddOneOfEach();
    particles.Release();
    EXPECT_EQ(TParticle::GetDefaultCount(), 0);
    EXPECT_EQ(TParticle::GetContainerCount(), 0);
    EXPECT_EQ(TParticle::GetShapeCount(), 0);
    gCalls.clear();
    IVector3D a(0, 0, 0);
    particles.Render(&a, &a);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(Dispatch, ObjectsShareTheListsAndNoneCallsTransform)
{
    testing::internal::CaptureStderr();
    particles.Init();
    testing::internal::GetCapturedStderr();
    {
        TParticle other(&timer);
        EXPECT_EQ(TParticle::GetDefaultCount(), 6);
        IParticleContainer c;
        c.type = TParticle::E_SNOW;
        c.position = IVector3D(9, 9, 9);
        other.Add(&c);
        TParticle copy = other; // shares the texture loader and the timer
        EXPECT_EQ(copy.m_pTexture, other.m_pTexture);
        EXPECT_EQ(copy.m_pTimer, &timer);
    }
    // Destroying objects leaves the lists for the others.
    ASSERT_EQ(TParticle::GetContainerCount(), 1);
    IVector3D a(0, 0, 0);
    particles.Render(&a, &a);
    for (const Call &c : gCalls)
        EXPECT_NE(c.hook, "Transform");
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[1].hook, "Render");
    EXPECT_EQ(gCalls[1].handler, TParticle::E_SNOW);
}

// A handler that registers containers from its Render still reads the container it was handed
// afterwards, and what it registered is drawn from the next frame on.
TEST_F(Dispatch, AHandlerMayRegisterContainersFromRender)
{
    testing::internal::CaptureStderr();
    particles.Init();
    testing::internal::GetCapturedStderr();
    AddOneOfEach();
    TParticle other(&timer); // any object: the list is shared
    std::vector<float> seen;
    gDuringRender = [&](const IParticleContainer *c) {
        IParticleContainer snow;
        snow.type = TParticle::E_SNOW;
        snow.position = IVector3D(0, 0, 50);
        other.Add(&snow);
        for (int i = 0; i < 300; ++i) { // enough to move any list that grows by moving
            IParticleContainer manual;
            manual.type = TParticle::E_MANUAL;
            manual.position = IVector3D(0, 0, 100.0f + i);
            other.Add(&manual);
        }
        // Fresh blocks of every size a moved list could have left behind, filled with junk.
        std::vector<std::unique_ptr<char[]>> junk;
        for (size_t n = 1; n <= 4096; n *= 2) {
            junk.emplace_back(new char[n * sizeof(IParticleContainer)]);
            std::memset(junk.back().get(), 0x7f, n * sizeof(IParticleContainer));
        }
        seen.push_back(c->position.z);
    };
    IVector3D a(0, 0, 0);
    gCalls.clear();
    particles.Render(&a, &a);
    gDuringRender = nullptr;
    EXPECT_EQ(seen, (std::vector<float>{2, 3, 4, 5, 6})); // types 2 to 6 sit at z = type
    const auto renders = [] {
        std::vector<int> handlers;
        for (const Call &c : gCalls)
            if (c.hook == "Render")
                handlers.push_back(c.handler);
        return handlers;
    };
    EXPECT_EQ(renders(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(TParticle::GetContainerCount(), 7 + 5 * 301);

    gCalls.clear();
    particles.Render(&a, &a);
    EXPECT_EQ(renders(), (std::vector<int>{2, 3, 4, 5, 6, 5, 5, 5, 5, 5})); // the new snow as well
}
