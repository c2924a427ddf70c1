/*
 * Turns the generated creature into the two packed files of the show. GenerateModelFiles drives it
 * all: it builds body and skin, fits the model to the scene's camera, encodes both as MD2 and TGA
 * bytes and hands them to Pack. The order matters, because the previews and the packed model must
 * hold the frames as already placed. When a preview directory is given, the encoded model is first
 * written there and rendered through TMd2, so the pictures show what that loader makes of the
 * file. A failed preview still lets the packing go ahead but turns the result false.
 */
#include "ogremodel.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "images/images.h"
#include "ogreinternal.h"
#include "qor3dpacker.h"
#include "tmd2.h"

namespace
{

constexpr int PREVIEW_W = 800, PREVIEW_H = 600;

bool WriteFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool Exists(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// Writes bytes to a temporary file beside target and packs it there; the temporary goes again.
bool Pack(const std::vector<unsigned char> &bytes, const std::string &temp, const std::string &target)
{
    // With the old target gone, the Exists test further down can succeed only if this run produced
    // a file.
    std::remove(target.c_str());
    if (!WriteFile(temp, bytes)) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "mkdata: %s: cannot write\n", temp.c_str());
        return false;
    }
    qor3DPacker packer;
    std::vector<char> src(temp.begin(), temp.end()), dst(target.begin(), target.end());
    // Compress gets writable char buffers, so the paths are copied into vectors, which need their
    // terminating zero added by hand.
    src.push_back('\0');
    dst.push_back('\0');
    packer.Compress(src.data(), dst.data());
    std::remove(temp.c_str());
    // A target left behind by a failed run is removed, so that a partial file is not taken for a
    // finished one.
    if (packer.LastStatus() != E_PACK_DONE || !Exists(target)) {
        std::remove(target.c_str());
        std::fprintf(stderr, "mkdata: %s: the packer failed (status %d)\n", target.c_str(),
                     packer.LastStatus());
        return false;
    }
    return true;
}

// Borrows the GL context that is already current, or else opens a hidden window with its own. The
// flag ours records which it was, and the destructor tears down only what Open created.
struct PreviewContext {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    bool ours = false;

    bool Open()
    {
        if (SDL_GL_GetCurrentContext())
            return true;
        // The last argument 0 keeps a video driver that is already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // Set before the window and the context exist, so a failure in either still gets the
        // subsystem shut down by the destructor.
        ours = true;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("ogre", 0, 0, PREVIEW_W, PREVIEW_H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        return context && SDL_GL_MakeCurrent(window, context) == 0;
    }
    ~PreviewContext()
    {
        if (!ours)
            return;
        if (context)
            SDL_GL_DeleteContext(context);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// glReadPixels delivers the bottom row first and a PNG starts at the top, so the rows are copied
// in reverse: image row 0 comes from raw row 599.
bool SavePreview(const std::string &path)
{
    std::vector<unsigned char> raw(PREVIEW_W * PREVIEW_H * 3), img(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, PREVIEW_W, PREVIEW_H, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < PREVIEW_H; ++y)
        std::copy(raw.begin() + (PREVIEW_H - 1 - y) * PREVIEW_W * 3,
                  raw.begin() + (PREVIEW_H - y) * PREVIEW_W * 3, img.begin() + y * PREVIEW_W * 3);
    return WritePng(path, img.data(), PREVIEW_W, PREVIEW_H, 3);
}

// Renders the written model through the engine's own loader and drawing code.
bool WritePreviews(const std::string &md2Path, const std::vector<unsigned char> &tga, const std::string &dir)
{
    // Declared before md2 so that it is destroyed after it, while the early returns below still
    // release the context.
    PreviewContext gl;
    if (!gl.Open()) {
        std::fprintf(stderr, "mkdata: no GL context for the model previews: %s\n", SDL_GetError());
        return false;
    }
    TMd2 md2;
    IMd2Mesh *mesh = md2.Load(md2Path.c_str());
    if (!mesh)
        return false;
    md2.SetStyle(true, true);
    md2.GenerateLightNormals(mesh);

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The skin's rows are tightly packed. Its pixels begin after the 18-byte TGA header and are
    // stored blue first, hence the offset and GL_BGR below.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The loader's way: the TGA's rows in file order.
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, OGRE_SKIN_SIZE, OGRE_SKIN_SIZE, GL_BGR, GL_UNSIGNED_BYTE,
                      tga.data() + 18);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // One picture: frame and next are blended by blend, and scene picks the show's camera instead
    // of the neutral one. For example, point10 lies halfway between frames 132 and 133.
    struct View {
        const char *name;
        int frame, next;
        float blend, yaw;
        bool scene;
    };
    const View views[] = {
        {"stand01", 0, 1, 0, -55, false},        {"run3", 42, 43, 0, -55, false},
        {"attack4", 49, 50, 0, -55, false},      {"point05", 127, 128, 0, -55, false},
        {"point10", 132, 133, 0.5f, -55, false}, {"crstand03", 137, 138, 0, -55, false},
        {"crwalk3", 156, 157, 0, -55, false},    {"taunt09", 103, 104, 0, -90, false},
        {"death206", 189, 189, 0, -55, false},   {"back", 0, 1, 0, 90, false},
        {"scene29s", 133, 134, 0, -20, true},    {"scene30s", 137, 138, 0, 20, true},
    };
    bool ok = true;
    for (const View &v : views) {
        glViewport(0, 0, PREVIEW_W, PREVIEW_H);
        glClearColor(0.35f, 0.42f, 0.55f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, static_cast<double>(PREVIEW_W) / PREVIEW_H, 0.1, 200.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (v.scene) { // the model scene's camera at 30 s
            // GL applies the last call to the vertices first: the model moves by (0, -15, -25),
            // which puts the eye at (0, 15, 25), and yaw then turns the view about the eye.
            glRotatef(v.yaw, 0, 1, 0);
            glTranslatef(0, -15, -25);
        } else {
            // Undo the stage's turn and height so the creature shows as posed.
            glTranslatef(0, 0, -24);
            // The 165 degrees cancel the -165 of PlaceOgreForModelScene, since a turn about the
            // file's z is a turn about GL's y. The translation below runs first and brings eye
            // height to the origin, so the creature turns about its middle.
            glRotatef(v.yaw + 165.0f, 0, 1, 0);
            glTranslatef(0, -15, 0);
        }
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glColor4f(1, 1, 1, 1);
        md2.Render(mesh, v.frame, v.next, v.blend);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        // SavePreview stands before ok so that one failed picture does not keep the later ones
        // from being written.
        ok = SavePreview(dir + "/ogre-" + v.name + ".png") && ok;
    }
    // One sheet with a frame of every animation, for a quick look at all of them.
    glViewport(0, 0, PREVIEW_W, PREVIEW_H);
    glClearColor(0.35f, 0.42f, 0.55f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const int count = md2.GetAnimationCount(mesh);
    for (int a = 0; a < count; ++a) {
        int first = 0, last = 0;
        md2.GetAnimationFrames(mesh, a, &first, &last);
        const int cw = PREVIEW_W / 5, ch = PREVIEW_H / 4;
        // The sheet has 5 by 4 cells of 160 x 150 pixels, filled from the top left, while GL
        // counts y from the bottom. Animation 7 is in column 2 of row 1 and gets the corner (320,
        // 300).
        glViewport((a % 5) * cw, PREVIEW_H - (a / 5 + 1) * ch, cw, ch);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, static_cast<double>(cw) / ch, 0.1, 200.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -27);
        // This equals a yaw of -55 plus 165, the angle of most single views.
        glRotatef(110, 0, 1, 0);
        glTranslatef(0, -15, 0);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        // Deaths end lying down; the others are shown mid-way.
        const int mid = a >= count - 4 ? last : (first + last) / 2;
        md2.Render(mesh, mid, mid, 0.0f);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
    }
    ok = SavePreview(dir + "/ogre-animations.png") && ok;
    glViewport(0, 0, PREVIEW_W, PREVIEW_H);

    // Texture and mesh have to go while the context is still current, which it is until gl is
    // destroyed on return.
    glDeleteTextures(1, &tex);
    md2.Free(mesh);
    return ok;
}

} // namespace

OgreAssets BuildOgre()
{
    ogre::Body body = ogre::BuildBody();
    OgreAssets a;
    // The painter reads body.model, so it must run before the model is moved out on the next line.
    a.skin = ogre::PaintSkin(body);
    a.model = std::move(body.model);
    return a;
}

void PlaceOgreForModelScene(Md2Model &model)
{
    // File axes: x forward, y left, z up; the scene sees them as GL (x, z, -y), the eye at GL
    // (0, 15, 25) from the origin. Turning by -165 degrees about z points the face 75 degrees
    // off the eye toward screen left, where the view carries the creature: nearly in profile, so
    // it is narrow enough to stand whole in the view for most of a second.
    const float turn = -165.0f * 3.14159265f / 180.0f, c = std::cos(turn), s = std::sin(turn);
    // The upper bound is clamped for models with fewer frames. With fewer than 128 the range is
    // empty, and the check below returns.
    const int first = 127, last = std::min(156, static_cast<int>(model.frames.size()) - 1);
    // The box starts inside out, so the first point measured sets both ends.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    // Every frame is turned before measuring, because the box's x and y extents depend on the
    // turn.
    for (Md2Frame &f : model.frames)
        for (Md2Point &p : f.positions)
            p = {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
    for (int i = first; i <= last; ++i)
        for (const Md2Point &p : model.frames[i].positions) {
            const float v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
    // An empty or flat loop has no height to scale by. The frames then stay turned but are neither
    // scaled nor moved.
    if (last < first || hi[2] <= lo[2])
        return;
    // One factor, taken from the height of the whole loop, serves all axes and frames, so
    // proportions hold and the creature does not change size between poses. A loop 46 units tall
    // gets 0.5.
    const float scale = OGRE_STAGE_HEIGHT / (hi[2] - lo[2]);
    const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    const float eyeHeight = 15.0f;
    // The loop's box is centred on x = y = 0 and its middle lifted to 15, so it spans z from 3.5
    // to 26.5. Frames outside the loop get the same move and may reach beyond that.
    for (Md2Frame &f : model.frames)
        for (Md2Point &p : f.positions)
            p = {(p.x - centre[0]) * scale, (p.y - centre[1]) * scale, (p.z - centre[2]) * scale + eyeHeight};
}

std::vector<unsigned char> EncodeOgreSkinTga(const std::vector<unsigned char> &skin)
{
    // EncodeTga stores the last given row first; handing the rows over reversed makes the stored
    // first row, which becomes texture row 0, the skin's row 0.
    const int n = OGRE_SKIN_SIZE;
    // Skin row 0 lands in row 255 here, the row that EncodeTga stores first.
    std::vector<unsigned char> flipped(skin.size());
    for (int y = 0; y < n; ++y)
        std::copy(skin.begin() + y * n * 3, skin.begin() + (y + 1) * n * 3,
                  flipped.begin() + (n - 1 - y) * n * 3);
    return EncodeTga(flipped.data(), n, n, 3);
}

bool GenerateModelFiles(const std::string &showDir, const std::string &previewDir)
{
    OgreAssets ogre = BuildOgre();
    PlaceOgreForModelScene(ogre.model);
    std::string error;
    const std::vector<unsigned char> md2 = EncodeMd2(ogre.model, &error);
    // An empty result signals failure. Nothing has been packed yet, so the existing files in the
    // show directory stay as they were.
    if (md2.empty()) {
        std::fprintf(stderr, "mkdata: ogrem.paq: the model breaks the MD2 rules: %s\n", error.c_str());
        return false;
    }
    const std::vector<unsigned char> tga = EncodeOgreSkinTga(ogre.skin);
    bool ok = true;
    if (!previewDir.empty()) {
        // TMd2 loads from a path, so the model needs a real file for the previews. It is removed
        // again whether or not they succeed.
        const std::string md2Path = previewDir + "/ogre-preview.md2";
        ok = WriteFile(md2Path, md2) &&
             WritePng(previewDir + "/ogre-skin.png", ogre.skin.data(), OGRE_SKIN_SIZE, OGRE_SKIN_SIZE, 3);
        ok = ok && WritePreviews(md2Path, tga, previewDir);
        std::remove(md2Path.c_str());
        if (!ok)
            std::fprintf(stderr, "mkdata: %s: cannot write the model previews\n", previewDir.c_str());
    }
    // If the model fails to pack, the skin is not attempted. ok is tested last so that a preview
    // failure does not hold back either file.
    return Pack(md2, showDir + "/ogrem.paq.md2", showDir + "/ogrem.paq") &&
           Pack(tga, showDir + "/ogre.paq.tga", showDir + "/ogre.paq") && ok;
}
