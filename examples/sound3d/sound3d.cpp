// sound3d: a humming source in 3D, heard by a listener walking past it, seen from above.
//
//   sound3d [--data DIR] [--wav FILE.wav] [--frames N] [--shot FILE.png]
//
// DIR holds the engine's example data (P/share/qorVelmora/examples after an install); the sound
// is data/sound/hum.wav. The listener faces forward (+z) and walks along x from left to right past
// the source, so the hum moves from the right ear to the left and is loudest in between. The
// picture shows the source (yellow), the path and the listener (white). With --wav the sound is
// not played but mixed offline, 1/60 s a frame, into FILE.wav (16-bit stereo, 44100 Hz): the same
// file every run, with no sound device needed. Escape quits.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <qorVelmora/fsound.h>
#include <qorVelmora/tsound3d.h>

#include "../common/exampleapp.h"

namespace
{

const char *const USAGE =
    "usage: sound3d [--data DIR] [--wav FILE.wav] [--frames N] [--shot FILE.png]\n"
    "A listener walking past a humming source in 3D, seen from above.\n"
    "  --data DIR    the engine's example data (P/share/qorVelmora/examples after an install;\n"
    "                default the current directory)\n"
    "  --wav FILE    mix the sound offline, 1/60 s a frame, into a 16-bit stereo WAV file\n"
    "                instead of playing it\n"
    "  --frames N    draw N frames on a virtual clock, then quit\n"
    "  --shot FILE   write the last frame as a PNG picture (with --frames)\n"
    "Escape quits\n";

const int RATE = 44100;
const float SOURCE_Z = 10, WALK = 30; // the listener walks from x = -WALK to +WALK
const float WALK_SECONDS = 8;

void Put16(std::FILE *f, unsigned v)
{
    std::fputc(v & 0xff, f), std::fputc((v >> 8) & 0xff, f);
}
void Put32(std::FILE *f, unsigned v)
{
    Put16(f, v & 0xffff), Put16(f, v >> 16);
}

// A 16-bit stereo WAV file; false when it cannot be written whole.
bool WriteWav(const std::string &name, const std::vector<short> &stereo)
{
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    const unsigned bytes = static_cast<unsigned>(stereo.size() * 2);
    std::fputs("RIFF", f), Put32(f, 36 + bytes), std::fputs("WAVEfmt ", f);
    Put32(f, 16), Put16(f, 1), Put16(f, 2), Put32(f, RATE), Put32(f, RATE * 4), Put16(f, 4), Put16(f, 16);
    std::fputs("data", f), Put32(f, bytes);
    for (short s : stereo)
        Put16(f, static_cast<uint16_t>(s));
    const bool ok = !std::ferror(f);
    return std::fclose(f) == 0 && ok;
}

// Where the listener is after t seconds: left to right, then back, and so on.
float ListenerX(double t)
{
    const double phase = std::fmod(t / WALK_SECONDS, 2.0);
    return static_cast<float>(-WALK + 2 * WALK * (phase < 1 ? phase : 2 - phase));
}

} // namespace

int main(int argc, char **argv)
{
    if (const int code = ExampleApp::Options(argc, argv, "sound3d", USAGE, {"--data", "--wav"}); code >= 0)
        return code;
    ExampleApp app;
    if (!app.Open("sound3d", 800, 600, argc, argv))
        return 1;
    std::string wav;
    for (size_t i = 0; i < app.args.size(); ++i) {
        const std::string &option = app.args[i];
        if (option != "--data" && option != "--wav") {
            std::fprintf(stderr, "sound3d: unknown argument '%s'\n", option.c_str());
            return 1;
        }
        if (i + 1 >= app.args.size()) {
            std::fprintf(stderr, "sound3d: %s needs a value\n", option.c_str());
            return 1;
        }
        const std::string &value = app.args[++i];
        if (option == "--wav") {
            wav = value;
        } else if (chdir(value.c_str()) != 0) {
            std::fprintf(stderr, "sound3d: cannot enter '%s'\n", value.c_str());
            return 1;
        }
    }

    // Offline: the sound layer mixes into memory instead of opening a device.
    if (!wav.empty())
        FSOUND_UseLoopback(1);
    TSound3D sound;
    ISound3DDriver driver = {};
    driver.m_OutputKind = 2; // plain stereo panning, so left and right are the listener's ears
    sound.GetDriver(nullptr, &driver);
    sound.Init(nullptr, &driver);
    ISound3DSample hum;
    std::snprintf(hum.m_FileName, sizeof hum.m_FileName, "%s", "data//sound//hum.wav");
    hum.m_Position = IVector3D(0, 0, SOURCE_Z);
    sound.Load(&hum); // a file that cannot be loaded is named on stderr; the hum is silent then
    sound.Play(&hum);

    std::vector<short> mixed, step(2 * RATE / 60);
    ISound3DListener ear; // faces +z, up +y
    while (app.Frame()) {
        ear.m_Position = IVector3D(ListenerX(app.Time()), 0, 0);
        sound.Update(&ear);
        if (!wav.empty() && FSOUND_RenderLoopback(step.data(), RATE / 60) == RATE / 60)
            mixed.insert(mixed.end(), step.begin(), step.end());

        // Seen from above: x across, z up the screen.
        glClearColor(0.05f, 0.07f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(-40, 40, -15, 45);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(0.3f, 0.35f, 0.4f);
        glBegin(GL_LINES);
        glVertex2f(-WALK, 0), glVertex2f(WALK, 0);
        glEnd();
        glColor3f(1, 0.85f, 0.2f);
        glBegin(GL_QUADS);
        glVertex2f(-2, SOURCE_Z - 2), glVertex2f(2, SOURCE_Z - 2), glVertex2f(2, SOURCE_Z + 2),
            glVertex2f(-2, SOURCE_Z + 2);
        glEnd();
        const float x = ear.m_Position.x;
        glColor3f(1, 1, 1);
        glBegin(GL_TRIANGLES); // pointing the way the listener faces
        glVertex2f(x - 2, -2), glVertex2f(x + 2, -2), glVertex2f(x, 3);
        glEnd();
        app.Present();
    }
    sound.Release(&hum);
    sound.Release();
    if (!wav.empty() && !WriteWav(wav, mixed)) {
        std::fprintf(stderr, "sound3d: cannot write '%s'\n", wav.c_str());
        return 1;
    }
    return app.ExitCode();
}
