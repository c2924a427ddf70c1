// The scenes' warm-up at start-up draws, and changes nothing the show sees afterwards: every
// value the scenes carry between frames, the GL state, the back buffer (black), and the frames
// the show then draws, byte for byte.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "assets.h"
#include "demo.h"
#include "metaball.h"
#include "scene_knot.h"
#include "scene_landscape.h"
#include "scene_model.h"
#include "scene_ring.h"
#include "scene_sphere.h"
#include "scene_strobe.h"
#include "showrunner/showrunner.h"
#include "startup.h"
#include "testsupport.h"
#include "tlandscape.h"

namespace
{

using Snapshot = std::map<std::string, std::vector<double>>;

// The warm-up is tested in two ways. In one process, scene values and GL state are recorded as
// named lists of numbers, WarmUpScenes runs, and both records are taken again and compared. For
// the frames, this program starts itself twice as a child, with and without the warm-up, and
// compares the raw pixels each child wrote to a file. An environment variable carries the switch
// and the file name to the child, and the child's test skips itself when that is absent.
template <typename T> std::vector<double> Bytes(const T &value)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&value);
    return std::vector<double>(p, p + sizeof value);
}

// Going through the bytes makes the comparison exact to the bit: 0.0 and -0.0 count as different,
// and a NaN equals itself when its bits are unchanged.
template <typename T> std::vector<double> Values(const std::vector<T> &v)
{
    std::vector<double> out;
    for (const T &x : v) {
        const std::vector<double> b = Bytes(x);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// What the scenes keep outside GL from one frame to the next.
Snapshot SceneValues()
{
    const ISphereMesh &m = gSphereMesh;
    const IMetaballGrid &g = gMetaballGrid;
    Snapshot s;
    s["random"] = {static_cast<double>(DemoRandState())};
    s["show values"] = {gShowTime, gFrameTime, double(gScreenWidth), double(gScreenHeight), gShowStart};
    s["knot"] = Bytes(gKnotState);
    s["ring"] = Bytes(gRingState);
    s["strobe"] = Bytes(gStrobeState);
    s["strobe sprites"] = {double(gStrobeSprites.Count())};
    s["landscape"] = {double(LandscapeGreetingIndex()), LandscapeJumpX(), LandscapeJumpZ(), gSplitThreshold};
    s["model"] = {double(ModelSceneFrame()), ModelSceneBlend()};
    s["sphere positions"] = Values(m.positions);
    s["sphere texture coordinates"] = Values(m.texCoords);
    s["sphere noise time"] = {
        m.mu, m.mu2, m.mu3, double(m.slice[0]), double(m.slice[1]), double(m.slice[2]), double(m.slice[3])};
    s["metaball counts"] = {double(g.m_VertexCount), double(g.m_TriangleCount)};
    // Six numbers per vertex, and only for the vertices in use; whatever lies beyond the count is
    // not compared.
    s["metaball vertices"] = std::vector<double>(g.m_pVertices, g.m_pVertices + 6 * g.m_VertexCount);
    return s;
}

// The GL state the scenes set or read.
Snapshot GLState()
{
    static const GLenum CAPS[] = {
        GL_BLEND,         GL_DEPTH_TEST,     GL_TEXTURE_2D,  GL_FOG,          GL_LIGHTING,
        GL_LIGHT0,        GL_COLOR_MATERIAL, GL_CULL_FACE,   GL_SCISSOR_TEST, GL_TEXTURE_GEN_S,
        GL_TEXTURE_GEN_T, GL_ALPHA_TEST,     GL_NORMALIZE,   GL_CLIP_PLANE0,  GL_CLIP_PLANE1,
        GL_CLIP_PLANE2,   GL_CLIP_PLANE3,    GL_CLIP_PLANE4, GL_CLIP_PLANE5,  GL_RASTERIZER_DISCARD};
    // count says how many numbers are kept from a query. It may not exceed 16, the size of the
    // buffer the query fills, which is just enough for a matrix.
    struct Value {
        const char *name;
        GLenum pname;
        int count;
    };
    static const Value VALUES[] = {
        {"blend source", GL_BLEND_SRC, 1},
        {"blend destination", GL_BLEND_DST, 1},
        {"depth function", GL_DEPTH_FUNC, 1},
        {"depth mask", GL_DEPTH_WRITEMASK, 1},
        {"colour", GL_CURRENT_COLOR, 4},
        {"texture", GL_TEXTURE_BINDING_2D, 1},
        {"matrix mode", GL_MATRIX_MODE, 1},
        {"shade model", GL_SHADE_MODEL, 1},
        {"front face", GL_FRONT_FACE, 1},
        {"cull face", GL_CULL_FACE_MODE, 1},
        {"polygon mode", GL_POLYGON_MODE, 2},
        {"fog colour", GL_FOG_COLOR, 4},
        {"fog start", GL_FOG_START, 1},
        {"fog end", GL_FOG_END, 1},
        {"fog mode", GL_FOG_MODE, 1},
        {"fog density", GL_FOG_DENSITY, 1},
        {"clear colour", GL_COLOR_CLEAR_VALUE, 4},
        {"viewport", GL_VIEWPORT, 4},
        {"scissor box", GL_SCISSOR_BOX, 4},
        {"projection", GL_PROJECTION_MATRIX, 16},
        {"modelview", GL_MODELVIEW_MATRIX, 16},
        {"texture matrix", GL_TEXTURE_MATRIX, 16},
        {"modelview depth", GL_MODELVIEW_STACK_DEPTH, 1},
        {"projection depth", GL_PROJECTION_STACK_DEPTH, 1},
        {"attribute depth", GL_ATTRIB_STACK_DEPTH, 1},
        {"ambient light", GL_LIGHT_MODEL_AMBIENT, 4},
        {"active unit", GL_ACTIVE_TEXTURE, 1},
        {"colour mask", GL_COLOR_WRITEMASK, 4},
    };
    Snapshot s;
    for (GLenum cap : CAPS)
        s["enabled"].push_back(glIsEnabled(cap));
    for (const Value &v : VALUES) {
        double d[16] = {};
        glGetDoublev(v.pname, d);
        s[v.name].assign(d, d + v.count);
    }
    GLint filter = 0;
    // A texture's parameters can only be read here while it is bound. The loop above has already
    // recorded the old binding, which is put back from that record afterwards.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gTextures[TEX_CLOUD1]));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    s["cloud filter"] = {double(filter)};
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s["texture"][0]));
    // Read last so that it also covers the queries above. Reading clears the error, so the second
    // snapshot does not see an old one again.
    s["error"] = {double(glGetError())};
    return s;
}

// Goes by the names in before; a name missing from after makes at() throw, which fails the test.
void ExpectSame(const Snapshot &before, const Snapshot &after)
{
    for (const auto &entry : before)
        EXPECT_EQ(entry.second, after.at(entry.first)) << entry.first;
}

// Times just after each cut and a few where the scenes' carried values show (the knot's
// turns, the landscape's jumps, the strobe's cycle, the ring's headings).
const std::vector<float> CUT_TIMES = {2.1f,  6.1f,  9.6f,  16.9f, 28.1f, 34.1f, 39.8f, 51.1f, 56.5f,
                                      61.1f, 63.6f, 82.5f, 83.3f, 92.5f, 93.6f, 98.5f, 99.5f};

// Names the child run's switch and output file, set only for a run this test starts.
const char *const CHILD_ENV = "KALEIDRA_WARMUP_TEST_CHILD";

// Frames at CUT_TIMES from a show run in a fresh process (this program again, running only
// WarmUpChild.ShowRun), so that each run starts from the values a starting show has.
std::vector<ShowCapture> RunInChild(bool warmUp, const std::string &file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Runs in the child only, so the parent's environment stays as it is. The value is the
        // switch, a colon and the path, for example "1:" followed by the file name.
        setenv(CHILD_ENV, ((warmUp ? "1:" : "0:") + file).c_str(), 1);
        // The filter keeps the child from running the test that started it, which would start
        // children without end.
        execl("/proc/self/exe", "warmup_test", "--gtest_filter=WarmUpChild.ShowRun",
              static_cast<char *>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and stream buffers inherited
        // from the parent, and 127 fails the status check there.
        _exit(127);
    }
    // If waitpid fills in nothing, -1 does not read as a normal exit, so the check below fails.
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "show run, warm-up " << warmUp;
    std::vector<ShowCapture> frames;
    FILE *f = std::fopen(file.c_str(), "rb");
    for (float t : CUT_TIMES) {
        ShowCapture c;
        c.time = t;
        // The file has no header: frames follow each other in the order of CUT_TIMES, each 800 *
        // 600 * 3 = 1,440,000 bytes.
        c.rgb.resize(800 * 600 * 3);
        // A missing or short file ends the list early, and the caller notices by the number of
        // frames.
        if (!f || std::fread(c.rgb.data(), 1, c.rgb.size(), f) != c.rgb.size())
            break;
        frames.push_back(c);
    }
    if (f)
        std::fclose(f);
    return frames;
}

} // namespace

TEST(WarmUp, DrawsAndLeavesSceneValuesGLStateAndBackBufferAsFound)
{
    ShowDirCopy show;
    CurrentDir cwd(show.path());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(PrepareBeforeWindow());
    gApp.Init(nullptr, WndProc);
    gApp.SetUp(800, 600, 32, -32768);
    gApp.Create();
    // Off during the preparation, so the warm-up happens in the explicit call between the two
    // snapshots, where it can be measured.
    gWarmUpScenes = false;
    PrepareWithContext();
    gWarmUpScenes = true;
    // Something on screen before, which the warm-up must not leave either.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The screen keeps its colour, since glClear has already run; only the clear colour in the
    // state goes back to zero before the snapshot.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const Snapshot values = SceneValues(), gl = GLState();

    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    WarmUpScenes();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    // Asking for the result waits until the GPU has finished the query. The limit below is ten
    // screens, 4,800,000 samples.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    // At least a few full screens of the scenes were drawn.
    EXPECT_GT(samples, 10u * 800 * 600);

    ExpectSame(values, SceneValues());
    ExpectSame(gl, GLState());
    // Filled with ones, so a read that fails counts as lit instead of passing for black.
    std::vector<unsigned char> rgba(800 * 600 * 4, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    size_t lit = 0;
    // Alpha is counted too, so the back buffer must be zero in all four channels.
    for (unsigned char v : rgba)
        lit += v != 0;
    EXPECT_EQ(lit, 0u) << "the back buffer is not black after the warm-up";
    gApp.Shutdown();
    RemoveTemporaryFiles();
}

TEST(WarmUp, ShowFramesAfterEveryCutAreTheSameWithAndWithout)
{
    ScratchDir scratch("warmup");
    CurrentDir cwd(ShowDir());
    const std::vector<ShowCapture> cold = RunInChild(false, scratch.file("cold.rgb"));
    const std::vector<ShowCapture> warm = RunInChild(true, scratch.file("warm.rgb"));
    // Both sizes are asserted before the loop indexes the lists, because a failed child returns
    // fewer frames.
    ASSERT_EQ(cold.size(), CUT_TIMES.size());
    ASSERT_EQ(warm.size(), CUT_TIMES.size());
    for (size_t i = 0; i < CUT_TIMES.size(); ++i) {
        size_t differing = 0, lit = 0;
        for (size_t k = 0; k < cold[i].rgb.size(); ++k) {
            differing += cold[i].rgb[k] != warm[i].rgb[k];
            lit += cold[i].rgb[k] != 0;
        }
        EXPECT_EQ(differing, 0u) << "frame at " << CUT_TIMES[i] << " s";
        // More than one byte in a hundred, 14,400 per frame, must be non-zero; otherwise two black
        // runs would pass as equal.
        EXPECT_GT(lit, cold[i].rgb.size() / 100) << "frame at " << CUT_TIMES[i] << " s is black";
    }
}

// The show run of ShowFramesAfterEveryCutAreTheSameWithAndWithout, in the process it starts.
TEST(WarmUpChild, ShowRun)
{
    const char *child = std::getenv(CHILD_ENV);
    // The shortest valid value has a digit, a colon and one character of path.
    if (!child || std::strlen(child) < 3)
        GTEST_SKIP() << "a part of WarmUp.ShowFramesAfterEveryCutAreTheSameWithAndWithout";
    // Has to be set before the show runs, since the two children differ in nothing else but their
    // output file.
    gWarmUpScenes = child[0] == '1';
    ShowRunOptions options;
    options.fps = 15;
    options.drawWantedOnly = true;
    std::vector<ShowCapture> frames;
    ASSERT_TRUE(RunShowVirtual(CUT_TIMES, options, &frames));
    ASSERT_EQ(frames.size(), CUT_TIMES.size());
    FILE *f = std::fopen(child + 2, "wb");
    ASSERT_TRUE(f);
    bool ok = true;
    // The write stands before "&& ok", so later frames are still written after one has failed.
    for (const ShowCapture &c : frames)
        ok = std::fwrite(c.rgb.data(), 1, c.rgb.size(), f) == c.rgb.size() && ok;
    // Closing flushes the buffered data, so a full disk may only show up here.
    ok = std::fclose(f) == 0 && ok;
    EXPECT_TRUE(ok) << child + 2;
}
