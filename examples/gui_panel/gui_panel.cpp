// gui_panel: a GUI panel with two buttons and a check box over a background, driven by the mouse.
//
//   gui_panel [--data DIR] [--frames N] [--shot FILE.png]
//
// DIR holds the engine's example data (P/share/qorVelmora/examples after an install): the widget
// descriptions in data/gui/ and their images. Start and the check box say on stdout what they
// did; Quit (or Escape) ends the program. With --frames N the pointer moves by itself: it clicks
// the check box a third of the way through, clicks Start at two thirds and rests on Quit, which
// shows its hover image in the last frame.
#include <GL/gl.h>
#include <cstdio>
#include <unistd.h>

#include <qorVelmora/tgui.h>

#include "../common/exampleapp.h"

namespace
{

const char *const USAGE =
    "usage: gui_panel [--data DIR] [--frames N] [--shot FILE.png]\n"
    "A GUI panel with two buttons and a check box, driven by the mouse.\n"
    "  --data DIR    the engine's example data (P/share/qorVelmora/examples after an install;\n"
    "                default the current directory)\n"
    "  --frames N    N frames on a virtual clock with a pointer that moves by itself, then quit\n"
    "  --shot FILE   write the last frame as a PNG picture (with --frames)\n"
    "Quit or Escape ends the program\n";

bool gQuit = false;
void OnStart()
{
    std::printf("gui_panel: Start pressed\n");
}
void OnQuit()
{
    gQuit = true;
}
void OnCheck(bool on)
{
    std::printf("gui_panel: check box %s\n", on ? "on" : "off");
}

struct Pointer {
    int x = 0, y = 0;
    int click = 0; // 1 for the frame a left button went down
};

// Where the unattended pointer is in frame n of frames, in pixels with y down.
Pointer Scripted(int n, int frames, int width, int height)
{
    Pointer p;
    const int third = frames / 3;
    // Centres of the widgets in data/gui: the check box, Start and Quit.
    const float targets[3][2] = {{0.3725f, 0.66f}, {0.5f, 0.39f}, {0.5f, 0.53f}};
    const int stage = n < third ? 0 : n < 2 * third ? 1 : 2;
    p.x = static_cast<int>(targets[stage][0] * width);
    p.y = static_cast<int>(targets[stage][1] * height);
    p.click = (stage < 2 && n == (stage + 1) * third - 1) ? 1 : 0;
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int code = ExampleApp::Options(argc, argv, "gui_panel", USAGE, {"--data"}); code >= 0)
        return code;
    ExampleApp app;
    if (!app.Open("gui_panel", 800, 600, argc, argv))
        return 1;
    for (size_t i = 0; i + 1 < app.args.size(); ++i)
        if (app.args[i] == "--data" && chdir(app.args[i + 1].c_str()) != 0) {
            std::fprintf(stderr, "gui_panel: cannot enter '%s'\n", app.args[i + 1].c_str());
            return 1;
        }

    // Each Load names a file it cannot read on stderr and adds nothing.
    TGui background;
    background.Load("data//gui//background.gui");
    TGuiPanel panels;
    panels.Load("data//gui//panel.gui");
    TGuiButton buttons;
    buttons.Load("data//gui//start.gui", OnStart);
    buttons.Load("data//gui//quit.gui", OnQuit);
    TGuiCheckBox boxes;
    boxes.Load("data//gui//checkbox.gui", OnCheck, false);

    Pointer mouse;
    while (app.Frame() && !gQuit) {
        mouse.click = 0;
        for (const SDL_Event &e : app.events)
            if (e.type == SDL_MOUSEMOTION) {
                mouse.x = e.motion.x;
                mouse.y = e.motion.y;
            } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
                mouse.x = e.button.x;
                mouse.y = e.button.y;
                mouse.click = 1;
            }
        if (app.frames >= 0)
            mouse = Scripted(app.FrameNumber(), app.frames, app.width, app.height);

        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        background.SetUp(); // the unit-square screen the widgets are placed in
        background.Render();
        panels.Render();
        glEnable(GL_TEXTURE_2D); // a textured panel switched it off; buttons draw with it as it is
        buttons.Render(mouse.x, mouse.y, mouse.click, app.width, app.height);
        boxes.Render(mouse.x, mouse.y, mouse.click, app.width, app.height);
        app.Present();
    }
    return app.ExitCode();
}
