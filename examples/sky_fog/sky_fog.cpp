// sky_fog: the layered sky and linear fog on their own, over a field of pillars on the ground.
//
//   sky_fog [--data DIR] [--frames N] [--shot FILE.png]
//
// DIR holds the engine's example data (P/share/qorVelmora/examples after an install); the sky is
// data/config/sky/sky.cfg with its images in data/textures/sky/. The camera turns slowly; the
// pillars fade into the fog colour from 40 units away and are gone at 300. F switches the fog
// off and on, Escape quits.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <qorVelmora/tfog.h>
#include <qorVelmora/tskysystem.h>
#include <qorVelmora/ttimer.h>

#include "../common/exampleapp.h"

namespace
{

const char *const USAGE =
    "usage: sky_fog [--data DIR] [--frames N] [--shot FILE.png]\n"
    "The layered sky and linear fog over a field of pillars.\n"
    "  --data DIR    the engine's example data (P/share/qorVelmora/examples after an install;\n"
    "                default the current directory)\n"
    "  --frames N    draw N frames on a virtual clock, then quit\n"
    "  --shot FILE   write the last frame as a PNG picture (with --frames)\n"
    "keys: F fog on or off, Escape quits\n";

const float FOG_COLOUR[3] = {0.62f, 0.66f, 0.74f};
const float FOG_START = 40, FOG_END = 300;

// The sky scrolls on the engine's clock; with --frames it follows the example's virtual clock,
// so a run draws the same picture every time.
class AppCounter : public TTimerCounter
{
  public:
    explicit AppCounter(const ExampleApp &app) : m_App(app) {}
    int64_t Frequency() override { return 1000000; }
    int64_t Counter() override { return static_cast<int64_t>(m_App.Time() * 1e6); }

  private:
    const ExampleApp &m_App;
};

// A box standing on y = 0, side 4, height h, centred on (x, z).
void Pillar(float x, float z, float h)
{
    const float s = 2;
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glVertex3f(x - s, 0, z + s), glVertex3f(x + s, 0, z + s), glVertex3f(x + s, h, z + s),
        glVertex3f(x - s, h, z + s);
    glNormal3f(0, 0, -1);
    glVertex3f(x + s, 0, z - s), glVertex3f(x - s, 0, z - s), glVertex3f(x - s, h, z - s),
        glVertex3f(x + s, h, z - s);
    glNormal3f(1, 0, 0);
    glVertex3f(x + s, 0, z + s), glVertex3f(x + s, 0, z - s), glVertex3f(x + s, h, z - s),
        glVertex3f(x + s, h, z + s);
    glNormal3f(-1, 0, 0);
    glVertex3f(x - s, 0, z - s), glVertex3f(x - s, 0, z + s), glVertex3f(x - s, h, z + s),
        glVertex3f(x - s, h, z - s);
    glEnd();
}

} // namespace

int main(int argc, char **argv)
{
    if (const int code = ExampleApp::Options(argc, argv, "sky_fog", USAGE, {"--data"}); code >= 0)
        return code;
    ExampleApp app;
    if (!app.Open("sky_fog", 800, 600, argc, argv))
        return 1;
    for (size_t i = 0; i + 1 < app.args.size(); ++i)
        if (app.args[i] == "--data" && chdir(app.args[i + 1].c_str()) != 0) {
            std::fprintf(stderr, "sky_fog: cannot enter '%s'\n", app.args[i + 1].c_str());
            return 1;
        }

    AppCounter counter(app);
    if (app.frames >= 0)
        TTimer::SetCounter(&counter);
    TTimer timer;
    timer.Init();
    TSkySystem sky;
    char skyFile[] = "sky.cfg"; // read from data//config//sky//
    sky.Init(skyFile);          // a file that cannot be read is named on stderr; no layers then
    TFog fog;
    fog.SetColor(FOG_COLOUR[0], FOG_COLOUR[1], FOG_COLOUR[2]);
    fog.SetLinear(FOG_START, FOG_END);
    bool fogOn = true;

    while (app.Frame()) {
        for (const SDL_Event &e : app.events)
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_f)
                fogOn = !fogOn;
        timer.Update();
        const float yaw = static_cast<float>(app.Time()) * 6.0f;

        glClearColor(FOG_COLOUR[0], FOG_COLOUR[1], FOG_COLOUR[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The sky first, with only the view rotation on the model-view matrix; it sets its own
        // projection and is never fogged here.
        fog.Enable(false, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(yaw, 0, 1, 0);
        sky.Render(&timer);

        // Then the scene under our own projection, in the fog.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(app.width) / app.height, 0.5, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(yaw, 0, 1, 0);
        glTranslatef(0, -6, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        fog.Enable(fogOn, 0);
        glColor3f(0.3f, 0.42f, 0.25f); // the ground, fading into the fog with distance
        glBegin(GL_QUADS);
        glNormal3f(0, 1, 0);
        for (int row = -16; row < 16; ++row) // in tiles, so the fog is computed close to each point
            for (int col = -16; col < 16; ++col) {
                const float x = col * 25.0f, z = row * 25.0f;
                glVertex3f(x, 0, z), glVertex3f(x, 0, z + 25), glVertex3f(x + 25, 0, z + 25),
                    glVertex3f(x + 25, 0, z);
            }
        glEnd();
        for (int row = -12; row <= 12; ++row)
            for (int col = -12; col <= 12; ++col) {
                if (row == 0 && col == 0)
                    continue;
                const float x = col * 25.0f, z = row * 25.0f;
                glColor3f(0.55f + 0.02f * (col & 7), 0.25f, 0.2f + 0.03f * (row & 7));
                Pillar(x, z, 8 + 6 * std::fabs(std::sin(x * 0.05f + z * 0.03f)));
            }
        fog.Enable(false, 0);
        app.Present();
    }
    TTimer::SetCounter(nullptr);
    return app.ExitCode();
}
