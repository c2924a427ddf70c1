// terrain_flyer: fly over a ROAM terrain under a layered sky with keyboard and mouse.
//
//   terrain_flyer [--data DIR] [--frames N] [--shot FILE.png]
//
// DIR holds the engine's example data (P/share/qorVelmora/examples after an install): the height
// map, colour map and detail texture, the landscape environment (fog and sky) with the sky's
// images, a font and GUI images, a music stream and sound samples.
// Keys: W / S forward and back, A / D sideways, Q / E down and up, arrow keys or the mouse turn,
// F fog on or off, Tab wire-frame, Escape quits; the panel's check boxes and Quit button do the
// same with the mouse. A font overlay shows the frame rate, the terrain's node count and the
// position. A humming beacon sits in the world (3D sound, louder as you approach, on the side it
// is on); R steps through the 26 reverb environments. The theme streams as music; M pauses it.
// Without a sound device everything else works, silently. With --frames N the camera flies a
// fixed circle instead.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <qorVelmora/dinput7.h>
#include <qorVelmora/tfont.h>
#include <qorVelmora/tgui.h>
#include <qorVelmora/tlandscape.h>
#include <qorVelmora/tlandscapeenvironment.h>
#include <qorVelmora/tlandscapeutil.h>
#include <qorVelmora/tmusic.h>
#include <qorVelmora/tskyplanet.h>
#include <qorVelmora/tsound3d.h>
#include <qorVelmora/ttimer.h>
#include <qorVelmora/tuserinput.h>

#include "../common/exampleapp.h"

namespace
{

const float PI = 3.14159265f;

struct Camera {
    float x = 512, z = 512, altitude = 12, yaw = 0;
};

// The node pool's fill level is kept for the landscape's own use; a subclass may read it.
struct NodeCount : TLandscape {
    static int Used() { return GetNextTriNode(); }
};

bool gFog = true, gWire = false, gQuit = false;
void OnFog(bool on)
{
    gFog = on;
}
void OnWire(bool on)
{
    gWire = on;
}
void OnQuit()
{
    gQuit = true;
}

float GroundHeight(TLandscapeMgr &mgr, float x, float z)
{
    const unsigned char *h = mgr.GetHeightmap();
    if (!h)
        return 0;
    const int ix = static_cast<int>(x) & 1023, iz = static_cast<int>(z) & 1023;
    return 0.5f * h[iz * 1024 + ix]; // the buffer's first row is the guard row
}

const char *const USAGE =
    "usage: terrain_flyer [--data DIR] [--frames N] [--shot FILE.png]\n"
    "Fly over a terrain under a layered sky, with fog, music and a humming beacon.\n"
    "  --data DIR    the engine's example data (P/share/qorVelmora/examples after an install;\n"
    "                default the current directory)\n"
    "  --frames N    fly a fixed circle for N frames on a virtual clock, then quit\n"
    "  --shot FILE   write the last frame as a PNG picture (with --frames)\n"
    "keys: W/S forward and back, A/D sideways, Q/E down and up, arrows or the mouse turn,\n"
    "F fog, Tab wire-frame, R next reverb, M pauses the music, Escape quits\n";

} // namespace

int main(int argc, char **argv)
{
    if (const int code = ExampleApp::Options(argc, argv, "terrain_flyer", USAGE, {"--data"}); code >= 0)
        return code;
    ExampleApp app;
    if (!app.Open("terrain_flyer", 800, 600, argc, argv))
        return 1;
    for (size_t i = 0; i + 1 < app.args.size(); ++i)
        if (app.args[i] == "--data" && chdir(app.args[i + 1].c_str()) != 0) {
            std::fprintf(stderr, "terrain_flyer: cannot enter '%s'\n", app.args[i + 1].c_str());
            return 1;
        }

    static TLandscape land; // large: keep it off the stack
    TLandscapeMgr mgr;
    TTimer timer;
    TLandscapeEnvironment environment(&timer); // fog and sky, from one file
    TSkyPlanet planet;
    TUserInput input;
    timer.Init();
    char planetName[] = "planet.tga", height[] = "Height1024.raw";
    environment.Init("landscape.cfg");
    gFog = environment.m_UseFog;
    planet.Add(planetName, 3);
    mgr.Init(&land, height);
    input.Init(SDL_GL_GetCurrentWindow(), nullptr);

    TFont font;
    IFontDescriptor plain = {};
    font.Init("data//fonts//plain.fnt", &plain);
    TGui screen; // only its SetUp: the 2D projection the widgets draw in
    TGuiPanel panel;
    TGuiCheckBox boxes;
    TGuiButton buttons;
    panel.Load("data//gui//flyer_panel.gui");
    boxes.Load("data//gui//flyer_fog.gui", OnFog, gFog);
    boxes.Load("data//gui//flyer_wire.gui", OnWire, gWire);
    buttons.Load("data//gui//flyer_quit.gui", OnQuit);

    TMusic music;
    music.Init(E_MUSIC_MPEG);
    music.Load("data//sound//theme.mp3");
    music.Play();
    bool musicOn = true;
    TSound3D sound;
    ISound3DDriver driver = {};
    driver.m_OutputKind = 1;
    sound.GetDriver(nullptr, &driver);
    sound.Init(nullptr, &driver);
    ISound3DSample beacon;
    std::snprintf(beacon.m_FileName, sizeof beacon.m_FileName, "%s", "data//sound//hum.wav");
    const float beaconX = 512, beaconZ = 812; // on the unattended flight's circle
    const float beaconY = GroundHeight(mgr, beaconX, beaconZ) + 10;
    beacon.m_Position = IVector3D(beaconX, beaconY, -beaconZ); // the sound's z runs forward
    sound.Load(&beacon);
    sound.Play(&beacon);
    int reverb = 0;

    Camera cam;
    bool wasDown = false;
    double last = app.Time(), fps = 0;
    while (app.Frame() && !gQuit) {
        const double now = app.Time();
        const float dt = static_cast<float>(now - last);
        last = now;
        input.Update();
        const unsigned char *keys = input.GetKeys();
        const DIMOUSESTATE mouse = input.GetMouseState();
        for (const SDL_Event &e : app.events)
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_f)
                boxes.SetChecked(0, gFog = !gFog); // the boxes show what the keys switch
            else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_TAB)
                boxes.SetChecked(1, gWire = !gWire);
            else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_r) {
                reverb = reverb % 26 + 1;
                sound.ChangeEnvironment(reverb);
            } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_m) {
                musicOn = !musicOn;
                if (musicOn)
                    music.Play();
                else
                    music.Pause();
            }
        if (dt > 0)
            fps = fps == 0 ? 1 / dt : 0.95 * fps + 0.05 / dt;

        if (app.frames >= 0) { // unattended: a steady circle over the middle of the map
            cam.yaw = static_cast<float>(now) * 20.0f;
            cam.x = 512 + 300 * std::sin(static_cast<float>(now) * 0.35f);
            cam.z = 512 + 300 * std::cos(static_cast<float>(now) * 0.35f);
        } else {
            const float speed = 60.0f * dt, turn = 90.0f * dt;
            const float fx = -std::sin(cam.yaw * PI / 180), fz = -std::cos(cam.yaw * PI / 180);
            const float forward = ((keys[DIK_W] & 0x80) ? 1.0f : 0.0f) - ((keys[DIK_S] & 0x80) ? 1.0f : 0.0f);
            const float side = ((keys[DIK_D] & 0x80) ? 1.0f : 0.0f) - ((keys[DIK_A] & 0x80) ? 1.0f : 0.0f);
            cam.x += speed * (forward * fx - side * fz);
            cam.z += speed * (forward * fz + side * fx);
            cam.altitude +=
                speed * (((keys[DIK_E] & 0x80) ? 0.5f : 0.0f) - ((keys[DIK_Q] & 0x80) ? 0.5f : 0.0f));
            cam.yaw +=
                turn * (((keys[DIK_RIGHT] & 0x80) ? 1.0f : 0.0f) - ((keys[DIK_LEFT] & 0x80) ? 1.0f : 0.0f));
            if (mouse.rgbButtons[1] & 0x80) // turn while the right button is held
                cam.yaw += 0.2f * mouse.lX;
            if (cam.altitude < 2)
                cam.altitude = 2;
        }
        cam.x = std::fmin(std::fmax(cam.x, 1.0f), 1022.0f);
        cam.z = std::fmin(std::fmax(cam.z, 1.0f), 1022.0f);
        const float y = GroundHeight(mgr, cam.x, cam.z) + cam.altitude;
        ISound3DListener ear;
        ear.m_Position = IVector3D(cam.x, y, -cam.z);
        ear.m_Forward = IVector3D(-std::sin(cam.yaw * PI / 180), 0, std::cos(cam.yaw * PI / 180));
        sound.Update(&ear);

        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(app.width) / app.height, 0.1, 800.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(cam.yaw, 0, 1, 0);
        glDisable(GL_FOG);
        planet.Render();
        environment.m_UseFog = gFog;
        IVector3D eye(cam.x, y, cam.z), turn(0, cam.yaw, 0);
        environment.Render(&eye, &turn); // sky, then the fog the terrain is drawn in

        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        mgr.SetUp();
        mgr.SetDrawModeContext();
        glPolygonMode(GL_FRONT_AND_BACK, gWire ? GL_LINE : GL_FILL);
        m_ViewPosition.x = cam.x;
        m_ViewPosition.y = y;
        m_ViewPosition.z = cam.z;
        m_ViewRotation.x = 0;
        m_ViewRotation.y = cam.yaw;
        m_ViewRotation.z = 0;
        mgr.Render();
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_FOG);
        const int nodes = NodeCount::Used();

        // The panel: a click is acted on once, when the left button goes down.
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        const bool down = (mouse.rgbButtons[0] & 0x80) != 0;
        const int click = down && !wasDown ? 1 : 0;
        wasDown = down;
        glDisable(GL_LIGHTING);
        glColor4f(1, 1, 1, 1);
        screen.SetUp();
        panel.Render();
        boxes.Render(mx, my, click, app.width, app.height);
        glEnable(GL_TEXTURE_2D);
        buttons.Render(mx, my, click, app.width, app.height);

        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        font.Render(&plain, "Fog", 502, 42);
        font.Render(&plain, "Wire", 502, 76);
        char hud[128];
        std::snprintf(hud, sizeof hud, "%5.1f fps  %6d nodes", fps, nodes);
        font.Render(&plain, hud, 10, 10);
        std::snprintf(hud, sizeof hud, "x %4.0f  y %4.0f  z %4.0f  yaw %4.0f", cam.x, y, cam.z,
                      std::fmod(cam.yaw + 3600.0f, 360.0f));
        font.Render(&plain, hud, 10, 30);
        std::snprintf(hud, sizeof hud, "reverb %d (R)  music %s (M)", reverb, musicOn ? "on" : "off");
        font.Render(&plain, hud, 10, 50);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        app.Present();
    }
    sound.Release(&beacon);
    sound.Release();
    music.Stop();
    music.Release();
    font.Release();
    input.Release();
    mgr.Release();
    return app.ExitCode();
}
