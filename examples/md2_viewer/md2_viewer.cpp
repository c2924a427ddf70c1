// md2_viewer: shows an MD2 model, plays its named animations and blends between frames.
//
//   md2_viewer FILE.md2 [SKIN] [--font FONT] [--frames N] [--shot FILE.png]
//
// SKIN is any image the engine reads (TTexture: PCX as Quake II skins are, TGA of every kind,
// BMP, PNG, JPEG, ...). MD2 texture coordinates count t from the skin's top edge, while the
// engine's textures put the picture's bottom at t = 0, so the texture matrix is flipped for the
// model. A skin that cannot be read (damaged, ending early) ends the viewer with exit code 1.
// Keys: Right / Left the next or previous animation, I interpolation on or off,
// C strips and fans on or off, Escape quits. The model turns slowly; its name, the animation and
// the frame are shown over it with the engine's bitmap font when FONT (default
// "data//fonts//plain.fnt", see --font) can be read, and in the window title.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <qorVelmora/tfont.h>
#include <qorVelmora/tmd2.h>
#include <qorVelmora/ttexture.h>

#include "../common/exampleapp.h"

namespace
{

const char *const USAGE =
    "usage: md2_viewer FILE.md2 [SKIN] [--font FONT.fnt] [--frames N] [--shot FILE.png]\n"
    "  SKIN          the model's skin: PCX, TGA, BMP, PNG, JPEG, ...\n"
    "  --font FILE   font description for the overlay (default data//fonts//plain.fnt)\n"
    "  --frames N    draw N frames on a virtual clock, then quit\n"
    "  --shot FILE   write the last frame as a PNG picture (with --frames)\n"
    "keys: Right/Left animation, I interpolation, C strips and fans, Escape quits\n";

// Loads the skin through the engine. Huge or damaged files are refused quickly, but a slow disk
// can still make a load long: while it runs, SIGTERM and SIGINT end the program as usual rather
// than wait in SDL's queue for a frame that has not started.
GLuint LoadSkin(const std::string &name)
{
    void (*term)(int) = std::signal(SIGTERM, SIG_DFL);
    void (*interrupt)(int) = std::signal(SIGINT, SIG_DFL);
    TTexture loader;
    const GLuint skin = static_cast<GLuint>(loader.Load(name.c_str(), 2, 2, 1));
    std::signal(SIGTERM, term);
    std::signal(SIGINT, interrupt);
    // The loader has said what is wrong on stderr; a texture without an image is no skin.
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, skin);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width > 0 ? skin : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int code = ExampleApp::Options(argc, argv, "md2_viewer", USAGE, {"--font"}); code >= 0)
        return code;
    ExampleApp app;
    if (!app.Open("md2_viewer", 800, 600, argc, argv))
        return 1;
    std::string fontFile = "data//fonts//plain.fnt";
    for (size_t i = 0; i + 1 < app.args.size(); ++i)
        if (app.args[i] == "--font") {
            fontFile = app.args[i + 1];
            app.args.erase(app.args.begin() + i, app.args.begin() + i + 2);
            break;
        }
    if (!app.args.empty() && app.args.back() == "--font") {
        std::fprintf(stderr, "md2_viewer: --font needs a value\n%s", USAGE);
        return 2;
    }
    if (app.args.empty() || app.args.size() > 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string file = app.args[0];
    TMd2 md2;
    IMd2Mesh *mesh = md2.Load(&file[0]);
    if (!mesh) {
        std::fprintf(stderr, "md2_viewer: '%s' is not a readable MD2 model\n", file.c_str());
        return 1;
    }
    if (mesh->numFrames < 1) {
        std::fprintf(stderr, "md2_viewer: '%s': the model has no frames to show\n", file.c_str());
        md2.Free(mesh);
        return 1;
    }
    md2.PrintModelInfo(mesh);

    GLuint skin = 0;
    if (app.args.size() > 1 && !(skin = LoadSkin(app.args[1]))) {
        md2.Free(mesh);
        return 1;
    }

    // Fit the model to the view whatever its size: centre of its box at the origin.
    float box[6];
    md2.GetBoundingBox(mesh, box); // min x, max x, min y, max y, min z, max z
    const float cx = (box[0] + box[1]) / 2, cy = (box[2] + box[3]) / 2, cz = (box[4] + box[5]) / 2;
    float extent = std::fmax(box[1] - box[0], std::fmax(box[3] - box[2], box[5] - box[4]));
    if (extent <= 0)
        extent = 1;

    TFont font;
    IFontDescriptor plain = {};
    font.Init(fontFile.c_str(), &plain);

    const int animations = md2.GetAnimationCount(mesh);
    int animation = 0;
    bool interpolate = true, commands = true;
    double animationStart = 0;

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW); // MD2 triangles run clockwise seen from outside
    glCullFace(GL_BACK);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    const GLfloat light[] = {0.4f, 0.8f, 1.0f, 0.0f};
    const GLfloat ambient[] = {0.35f, 0.35f, 0.35f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);

    while (app.Frame()) {
        for (const SDL_Event &e : app.events) {
            if (e.type != SDL_KEYDOWN || animations == 0)
                continue;
            if (e.key.keysym.sym == SDLK_RIGHT || e.key.keysym.sym == SDLK_LEFT) {
                animation = (animation + (e.key.keysym.sym == SDLK_RIGHT ? 1 : animations - 1)) % animations;
                animationStart = app.Time();
            } else if (e.key.keysym.sym == SDLK_i) {
                interpolate = !interpolate;
            } else if (e.key.keysym.sym == SDLK_c) {
                commands = !commands;
            }
        }
        int first = 0, last = mesh->numFrames - 1;
        if (animations > 0)
            md2.GetAnimationFrames(mesh, animation, &first, &last);
        const int count = last - first + 1;
        const double position = (app.Time() - animationStart) * 9.0; // nine frames a second
        const int step = static_cast<int>(position);
        const int frame = first + step % count, next = first + (step + 1) % count;
        const float blend = static_cast<float>(position - step);

        char title[160];
        std::snprintf(title, sizeof title, "md2_viewer - %s - %s - frame %d", file.c_str(),
                      animations ? md2.GetAnimationName(mesh, animation) : "(no names)", frame);
        SDL_SetWindowTitle(SDL_GL_GetCurrentWindow(), title);

        glViewport(0, 0, app.width, app.height);
        glClearColor(0.12f, 0.14f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, double(app.width) / app.height, 0.1, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -1.5f);
        glRotatef(static_cast<float>(app.Time() * 30.0), 0, 1, 0);
        const float s = 1.0f / extent;
        glScalef(s, s, s);
        glTranslatef(-cx, -cy, -cz);

        if (skin) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, skin);
            glColor3f(1, 1, 1);
            glMatrixMode(GL_TEXTURE); // MD2 t runs down from the skin's top edge
            glLoadIdentity();
            glScalef(1, -1, 1);
            glMatrixMode(GL_MODELVIEW);
        } else {
            glDisable(GL_TEXTURE_2D);
            glColor3f(0.8f, 0.7f, 0.6f);
        }
        md2.SetStyle(commands, interpolate);
        md2.Render(mesh, frame, next, blend);
        glMatrixMode(GL_TEXTURE); // the font's cells count t up, as the engine's textures do
        glLoadIdentity();

        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        char line[128];
        std::snprintf(line, sizeof line, "%s  frame %d  %s%s",
                      animations ? md2.GetAnimationName(mesh, animation) : "-", frame,
                      interpolate ? "blended" : "stepped", commands ? "  strips" : "");
        font.Render(&plain, line, 10, 10);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        app.Present();
    }
    font.Release();
    md2.Free(mesh);
    return app.ExitCode();
}
