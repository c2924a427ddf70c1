// particles: a smoke column from the particle system's smoke configuration.
//
//   particles [--data DIR] [--frames N] [--shot FILE.png]
//
// DIR holds the engine's example data (P/share/qorVelmora/examples after an install): the smoke
// configuration data/config/particles/smoke/smoke.cfg and its texture. TParticle reads the six
// configurations, gives each type's default record (texture, two functions, twelve values, a
// count) and calls its hooks when a container is added and once a frame; what a particle does is
// the program's. This one reads the smoke record's values as: values[0] the rising speed
// (units a second), values[1] the spread of the vents, values[2] the grey of the puffs,
// values[3].x the lifetime in seconds and values[3].y the size of a puff; the count is how many
// puffs are alive at once. Escape quits.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <qorVelmora/tparticle.h>
#include <qorVelmora/ttimer.h>

#include "../common/exampleapp.h"

namespace
{

const char *const USAGE =
    "usage: particles [--data DIR] [--frames N] [--shot FILE.png]\n"
    "A smoke column from the particle system's smoke configuration.\n"
    "  --data DIR    the engine's example data (P/share/qorVelmora/examples after an install;\n"
    "                default the current directory)\n"
    "  --frames N    draw N frames on a virtual clock, then quit\n"
    "  --shot FILE   write the last frame as a PNG picture (with --frames)\n"
    "Escape quits\n";

// A fixed sequence in [0, 1), so every run draws the same smoke.
float Noise(unsigned n)
{
    n = (n << 13) ^ n;
    return static_cast<float>((n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu) / 2147483648.0f;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int code = ExampleApp::Options(argc, argv, "particles", USAGE, {"--data"}); code >= 0)
        return code;
    ExampleApp app;
    if (!app.Open("particles", 800, 600, argc, argv))
        return 1;
    for (size_t i = 0; i + 1 < app.args.size(); ++i)
        if (app.args[i] == "--data" && chdir(app.args[i + 1].c_str()) != 0) {
            std::fprintf(stderr, "particles: cannot enter '%s'\n", app.args[i + 1].c_str());
            return 1;
        }

    TTimer timer;
    TParticle system(&timer);
    system.Init(); // a configuration that cannot be read is named on stderr; its record stays zero
    const IParticleDefaultInfo *smoke = TParticle::GetDefault(TParticle::E_SMOKE - 1);
    if (!smoke) {
        std::fprintf(stderr, "particles: no smoke configuration\n");
        return 1;
    }
    const IVector3D rise = smoke->values[0], spread = smoke->values[1], grey = smoke->values[2];
    const float lifetime = smoke->values[3].x > 0 ? smoke->values[3].x : 1,
                size = smoke->values[3].y > 0 ? smoke->values[3].y : 1;
    const int count = smoke->intValue > 0 ? smoke->intValue : 1;

    IParticleContainer column; // the system calls the smoke hooks for it
    column.type = TParticle::E_SMOKE;
    column.position = IVector3D(0, 0, 0);
    column.particles->resize(static_cast<size_t>(count));
    system.Add(&column);

    while (app.Frame()) {
        const float now = static_cast<float>(app.Time());
        // Puff i started at a fixed offset in its cycle, so the column is full from the start.
        for (int i = 0; i < count; ++i) {
            IParticle &p = (*column.particles)[static_cast<size_t>(i)];
            const float age = std::fmod(now + lifetime * i / count, lifetime);
            const unsigned seed = static_cast<unsigned>(
                i * 7919 + static_cast<int>((now + lifetime * i / count) / lifetime) * 104729);
            p.life = 1 - age / lifetime;
            p.position = IVector3D(column.position.x + spread.x * (Noise(seed) - 0.5f) * 4 +
                                       age * 0.3f * std::sin(age + i),
                                   column.position.y + rise.y * age,
                                   column.position.z + spread.z * (Noise(seed + 1) - 0.5f) * 4);
            p.size = size * (0.6f + age / lifetime * 1.5f);
            p.color = grey;
        }

        glClearColor(0.12f, 0.14f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(50.0, double(app.width) / app.height, 0.5, 500.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, -12, -45);
        glRotatef(now * 10, 0, 1, 0);
        system.Render(&column.position, &column.position); // the hooks' moment in the frame

        // Camera-facing squares with the configuration's texture, blended by their coverage.
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(smoke->texture));
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        const IVector3D right(m[0], m[4], m[8]), up(m[1], m[5], m[9]);
        glBegin(GL_QUADS);
        for (const IParticle &p : *column.particles) {
            const float h = p.size / 2;
            glColor4f(p.color.x, p.color.y, p.color.z, p.life);
            const IVector3D &c = p.position;
            glTexCoord2f(0, 0), glVertex3f(c.x - (right.x + up.x) * h, c.y - (right.y + up.y) * h,
                                           c.z - (right.z + up.z) * h);
            glTexCoord2f(1, 0), glVertex3f(c.x + (right.x - up.x) * h, c.y + (right.y - up.y) * h,
                                           c.z + (right.z - up.z) * h);
            glTexCoord2f(1, 1), glVertex3f(c.x + (right.x + up.x) * h, c.y + (right.y + up.y) * h,
                                           c.z + (right.z + up.z) * h);
            glTexCoord2f(0, 1), glVertex3f(c.x - (right.x - up.x) * h, c.y - (right.y - up.y) * h,
                                           c.z - (right.z - up.z) * h);
        }
        glEnd();
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        app.Present();
    }
    system.Release(); // the registry is process-wide: empty it before the program ends
    return app.ExitCode();
}
