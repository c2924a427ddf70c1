// md2_viewer: shows an MD2 model, plays its named animations and blends between frames.
//
//   md2_viewer FILE.md2 [SKIN] [--font FONT] [--frames N] [--shot FILE.png]
//
// SKIN is any common image: PCX (what Quake II skins are), TGA of either origin, colour-mapped
// or compressed, BMP, PNG or JPEG. It is read with stb_image (PCX by a small reader here) and
// uploaded top row first, because MD2 texture coordinates count t from the skin's top edge.
// Keys: Right / Left the next or previous animation, I interpolation on or off,
// C strips and fans on or off, Escape quits. The model turns slowly; its name, the animation and
// the frame are shown over it with the engine's bitmap font when FONT (default
// "data//fonts//plain.fnt", see --font) can be read, and in the window title.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <qorVelmora/tfont.h>
#include <qorVelmora/tmd2.h>

#include "../common/exampleapp.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace
{

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; // top row first
};

// PCX as paint programs and Quake II's tools write it: run-length coded, 8 bits per pixel with
// a 256-colour palette at the end, or three 8-bit planes (red, green, blue).
bool ReadPcx(const std::vector<unsigned char> &f, Image *out, std::string *why)
{
    if (f.size() < 128 || f[0] != 0x0A || f[2] != 1 || f[3] != 8) {
        *why = "not an 8-bit run-length PCX image";
        return false;
    }
    auto u16 = [&](size_t at) { return f[at] | f[at + 1] << 8; };
    const int width = u16(8) - u16(4) + 1, height = u16(10) - u16(6) + 1;
    const int planes = f[65], lineBytes = u16(66);
    if (width <= 0 || height <= 0 || lineBytes < width || (planes != 1 && planes != 3)) {
        *why = "a PCX image of a kind this viewer does not read";
        return false;
    }
    const bool paletted = planes == 1;
    if (paletted && (f.size() < 128 + 769 || f[f.size() - 769] != 0x0C)) {
        *why = "the PCX image has no 256-colour palette";
        return false;
    }
    std::vector<unsigned char> line(size_t(planes) * lineBytes);
    out->width = width;
    out->height = height;
    out->rgba.assign(size_t(width) * height * 4, 255);
    size_t at = 128;
    const size_t end = paletted ? f.size() - 769 : f.size();
    for (int y = 0; y < height; ++y) {
        for (size_t n = 0; n < line.size();) {
            if (at >= end) {
                *why = "the PCX image ends early";
                return false;
            }
            unsigned char c = f[at++], count = 1;
            if ((c & 0xC0) == 0xC0) {
                count = c & 0x3F;
                if (at >= end) {
                    *why = "the PCX image ends early";
                    return false;
                }
                c = f[at++];
            }
            for (; count > 0 && n < line.size(); --count)
                line[n++] = c;
        }
        for (int x = 0; x < width; ++x) {
            unsigned char *p = &out->rgba[(size_t(y) * width + x) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = paletted ? f[end + 1 + line[x] * 3 + k] : line[size_t(k) * lineBytes + x];
        }
    }
    return true;
}

bool IsPcxName(const std::string &name)
{
    if (name.size() < 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    for (char &c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".pcx";
}

bool ReadImage(const std::string &name, Image *out, std::string *why)
{
    FILE *file = std::fopen(name.c_str(), "rb");
    if (!file) {
        *why = "cannot open the file";
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    if (IsPcxName(name))
        return ReadPcx(bytes, out, why);
    int w = 0, h = 0, channels = 0;
    unsigned char *pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        *why = std::string("not a readable image (") + stbi_failure_reason() + ")";
        return false;
    }
    out->width = w;
    out->height = h;
    out->rgba.assign(pixels, pixels + size_t(w) * h * 4);
    stbi_image_free(pixels);
    return true;
}

// The skin's top row goes first, so t = 0 (the top in MD2 coordinates) is the image's top edge.
GLuint UploadSkin(const Image &image)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                      image.rgba.data());
    return texture;
}

} // namespace

int main(int argc, char **argv)
{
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
    if (app.args.empty()) {
        std::fprintf(stderr, "usage: md2_viewer FILE.md2 [SKIN] [--frames N] [--shot FILE.png]\n");
        return 2;
    }
    std::string file = app.args[0];
    TMd2 md2;
    IMd2Mesh *mesh = md2.Load(&file[0]);
    if (!mesh) {
        std::fprintf(stderr, "md2_viewer: '%s' is not a readable MD2 model\n", file.c_str());
        return 1;
    }
    md2.PrintModelInfo(mesh);

    GLuint skin = 0;
    if (app.args.size() > 1) {
        Image image;
        std::string why;
        if (!ReadImage(app.args[1], &image, &why)) {
            std::fprintf(stderr, "md2_viewer: '%s': %s\n", app.args[1].c_str(), why.c_str());
            md2.Free(mesh);
            return 1;
        }
        skin = UploadSkin(image);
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
        } else {
            glDisable(GL_TEXTURE_2D);
            glColor3f(0.8f, 0.7f, 0.6f);
        }
        md2.SetStyle(commands, interpolate);
        md2.Render(mesh, frame, next, blend);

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
