/*
 * Loads a height map, a colour map and a detail texture, then draws the terrain from a camera held
 * in globals. Init does the loading: the height bytes go into a buffer the manager keeps and the
 * landscape object is given the address of row 0, while the colours go into the shared colour
 * planes. Each frame Render copies the camera into the level-of-detail and culling globals, sets
 * the model-view matrix and has the landscape reset, tessellate and draw, in that order. Init
 * needs a current GL context, and Release must wait until the landscape is no longer drawn.
 */
#include "tlandscapeutil.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <vector>

#include "qorassert.h"
#include "ttexture.h"

static const char *const SOURCE_NAME = "src/tlandscapeutil.cpp";
// Bytes skipped at the start of Map.ved, so that reading begins at the height samples; the Height
// file is read from its first byte.
static const int MAP_VED_HEADER = 40;
static const int LOD_STEP = 500;
static const int LOD_MIN = 500;
static const int LOD_MAX = 20000;

IVector3D m_ViewPosition = {0.0f, 0.0f, 0.0f};
IVector3D m_ViewRotation = {0.0f, 0.0f, 0.0f};
unsigned char *m_pHeightMap = nullptr;
int gAnimating = 0;
int gRotating = 0;
int gStartX = -1;
int gStartY = 0;

namespace
{

// Opens a data file for reading; a name that does not open as written is matched against the
// current directory without regard to case (data sets differ in "Height" / "height").
FILE *OpenData(const char *name)
{
    if (FILE *f = std::fopen(name, "rb"))
        return f;
    FILE *f = nullptr;
    if (DIR *dir = opendir(".")) {
        while (dirent *entry = readdir(dir)) {
            // Directory entries carry no path, so only a name without a directory part can match
            // here. The first match ends the search even if it fails to open, and the result is
            // then null.
            if (strcasecmp(entry->d_name, name) == 0) {
                f = std::fopen(entry->d_name, "rb");
                break;
            }
        }
        closedir(dir);
    }
    return f;
}

// Reads up to count bytes; returns how many arrived.
long ReadUpTo(FILE *f, unsigned char *to, long count)
{
    long got = 0;
    while (got < count) {
        size_t n = std::fread(to + got, 1, static_cast<size_t>(count - got), f);
        // Zero means end of file or a read error alike; callers see either one as a count below
        // what they asked for.
        if (n == 0)
            break;
        got += static_cast<long>(n);
    }
    return got;
}

// Fills the colour planes from the interleaved RGB file. Pixels the file does not hold are white,
// so the detail texture shows unmodulated there instead of the terrain turning black.
void LoadColorMap()
{
    char name[64];
    std::snprintf(name, sizeof name, "colormap%d.raw", MAP_SIDE);
    const long pixels = static_cast<long>(MAP_SIDE) * MAP_SIDE;
    std::memset(gColorMapR, 255, sizeof gColorMapR);
    std::memset(gColorMapG, 255, sizeof gColorMapG);
    std::memset(gColorMapB, 255, sizeof gColorMapB);

    FILE *f = OpenData(name);
    if (!f) {
        std::fprintf(stderr, "%s: cannot open; the terrain is drawn without its colour map\n", name);
        return;
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(pixels) * 3);
    long got = ReadUpTo(f, rgb.data(), pixels * 3);
    std::fclose(f);
    if (got < pixels * 3)
        std::fprintf(stderr, "%s: short file, %ld of %ld bytes; the rest of the terrain is drawn white\n",
                     name, got, pixels * 3);
    // The integer division drops a pixel cut off part way: 10 bytes give 3 pixels, and the tenth
    // byte is ignored.
    for (long i = 0; i < got / 3; ++i) {
        gColorMapR[i] = rgb[i * 3];
        gColorMapG[i] = rgb[i * 3 + 1];
        gColorMapB[i] = rgb[i * 3 + 2];
    }
    // Border vertices at x or y = 1024 read one row past the map: repeat row 0 and sample (0, 0),
    // matching the height buffer's guard row.
    unsigned char *planes[3] = {gColorMapR, gColorMapG, gColorMapB};
    for (unsigned char *plane : planes) {
        std::memcpy(plane + pixels, plane, MAP_SIDE);
        plane[pixels + MAP_SIDE] = plane[0];
    }
}

} // namespace

void TLandscapeMgr::Init(TLandscape *p, char *f)
{
    QOR_ASSERT_AT(gDesiredTris < POOL_SIZE, SOURCE_NAME, __LINE__);
    QOR_ASSERT_AT(p != NULL, SOURCE_NAME, __LINE__);
    QOR_ASSERT_AT(f != NULL, SOURCE_NAME, __LINE__);
    if (!p || !f)
        return;
    // Only the pointer is kept and nothing here deletes it, so the landscape must stay alive for
    // as long as frames are drawn.
    m_pLandscape = p;

    {
        static char textureName[] = "tex.tga";
        TTexture texture;
        m_TerrainTexture = texture.Load(textureName, 2, 2, 1);
    }

    unsigned char *rowZero = nullptr;
    LoadTerrain(MAP_SIDE, &rowZero);
    // Null only when the allocation failed; a missing file still gives a flat map. The landscape
    // gets row 0 rather than the start of the buffer, so the guard row before it lies at negative
    // offsets.
    if (rowZero)
        m_pLandscape->Init(rowZero);
    LoadColorMap();
}

void TLandscapeMgr::LoadTerrain(int size, unsigned char **out)
{
    QOR_ASSERT_AT(size > 0, SOURCE_NAME, __LINE__);
    if (size <= 0) {
        *out = nullptr;
        return;
    }
    // For a size of 1024 this is 1048576 samples, and the total below is 1048576 + 2048 + 1 =
    // 1050625 bytes.
    const long area = static_cast<long>(size) * size;
    // Guard rows before and after the map, plus the corner byte the far border vertex reads.
    const long total = area + 2L * size + 1;
    m_pHeightBuffer = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(total)));
    if (!m_pHeightBuffer) {
        std::fprintf(stderr, "height map: out of memory for %ld bytes\n", total);
        *out = nullptr;
        return;
    }
    // Points inside the allocation, so it must not be freed itself; Release frees m_pHeightBuffer.
    unsigned char *rows = m_pHeightBuffer + size;
    *out = rows;

    char name[64];
    std::snprintf(name, sizeof name, "Height%d.raw", size);
    FILE *file = OpenData(name);
    if (!file) {
        // Overwriting the name makes the short-file message below report the file that was really
        // read.
        std::snprintf(name, sizeof name, "Map.ved");
        file = OpenData(name);
        if (file)
            std::fseek(file, MAP_VED_HEADER, SEEK_SET);
    }
    if (!file) {
        std::fprintf(stderr, "Height%d.raw: cannot open, nor Map.ved; the terrain is flat\n", size);
        std::memset(m_pHeightBuffer, 0, static_cast<size_t>(total));
        return;
    }
    long got = ReadUpTo(file, rows, area);
    std::fclose(file);
    if (got < area) {
        std::fprintf(stderr, "%s: short file, %ld of %ld height samples; the rest lie at height 0\n", name,
                     got, area);
        std::memset(rows + got, 0, static_cast<size_t>(area - got));
    }
    // The guards are copied only after the map is filled and any missing samples zeroed, so they
    // match the final data. With them the terrain wraps: the row before row 0 is the last row, and
    // the row after the last is row 0.
    std::memcpy(m_pHeightBuffer, rows + area - size, static_cast<size_t>(size));
    std::memcpy(rows + area, rows, static_cast<size_t>(size));
    rows[area + size] = rows[0];
}

void TLandscapeMgr::SetUp()
{
    static const GLfloat modelAmbient[] = {0.25f, 0.25f, 0.25f, 1.0f};
    static const GLfloat lightAmbient[] = {0.25f, 0.25f, 0.25f, 1.0f};
    static const GLfloat lightDiffuse[] = {0.5f, 0.5f, 0.5f, 1.0f};
    // The fourth component is 0, which makes this a directional light shining straight down, not a
    // lamp at height 300.
    static const GLfloat lightPosition[] = {0.0f, 300.0f, 0.0f, 0.0f};
    static const GLfloat material[] = {0.45f, 0.45f, 0.45f, 1.0f};
    // Patch-local vertices run 0 to 64, so the detail texture repeats every other patch side.
    static const GLfloat planeS[] = {1.0f / 128.0f, 0.0f, 0.0f, 0.0f};
    static const GLfloat planeT[] = {0.0f, 0.0f, 1.0f / 128.0f, 0.0f};

    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    // Object-linear generation uses vertex coordinates from before the model-view transform, so
    // the texture stays fixed to the ground as the camera moves.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
}

void TLandscapeMgr::SetDrawModeContext()
{
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glPolygonMode(GL_FRONT, GL_FILL);
}

void TLandscapeMgr::Render()
{
    // Set before DrawFrame, so the landscape's calls run with this frame's viewpoint.
    gLodViewPoint[0] = m_ViewPosition.x;
    gLodViewPoint[1] = m_ViewPosition.y;
    gLodViewPoint[2] = m_ViewPosition.z;

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_TerrainTexture));
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    // Only the yaw is applied; the visibility wedge looks the same way.
    glRotatef(-m_ViewRotation.y, 0.0f, 1.0f, 0.0f);
    // GL applies the last matrix call to vertices first: the world is moved so that the camera is
    // at the origin, then turned about it. Swapping the two calls would swing the terrain around
    // the map's origin instead.
    glTranslatef(-m_ViewPosition.x, -m_ViewPosition.y, -m_ViewPosition.z);
    gCullYaw = -m_ViewRotation.y;

    DrawFrame();

    glPopMatrix();
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

void TLandscapeMgr::DrawFrame()
{
    if (m_pLandscape) {
        m_pLandscape->Reset();
        m_pLandscape->Tessellate();
        m_pLandscape->Render();
    }
    // Culling goes off even without a landscape, which is why SetUp has to run again before the
    // next frame.
    glDisable(GL_CULL_FACE);
}

void TLandscapeMgr::ChangeSize(int width, int height)
{
    if (height == 0)
        height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half the frustum's width at the near plane, which is at distance 1. With a 90 degree field
    // of view t is 1, and an 800 x 600 window then gets a half height of 1 / 1.333 = 0.75.
    const double t = std::tan(gFieldOfViewX / 2.0f * 3.1415927f / 180.0f);
    const double aspect = static_cast<double>(width) / height;
    glFrustum(-t, t, -t / aspect, t / aspect, 1.0, 2500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void TLandscapeMgr::IncreaseLOD()
{
    gDesiredTris += LOD_STEP;
    // Clamped after the step: 19800 becomes 20300 and is cut back to 20000.
    if (gDesiredTris > LOD_MAX)
        gDesiredTris = LOD_MAX;
}

void TLandscapeMgr::DecreaseLOD()
{
    gDesiredTris -= LOD_STEP;
    if (gDesiredTris < LOD_MIN)
        gDesiredTris = LOD_MIN;
}

IVector3D *TLandscapeMgr::GetCameraPosition()
{
    // This is the live global, shared by all managers: writing through the pointer moves the
    // camera for the next Render.
    return &m_ViewPosition;
}
IVector3D *TLandscapeMgr::GetCameraRotation()
{
    return &m_ViewRotation;
}

void TLandscapeMgr::SetCameraPosition(IVector3D *position)
{
    m_ViewPosition.x = position->x;
    m_ViewPosition.y = position->y;
    m_ViewPosition.z = position->z;
}

void TLandscapeMgr::SetCameraRotation(IVector3D *rotation)
{
    m_ViewRotation.x = rotation->x;
    m_ViewRotation.y = rotation->y;
    m_ViewRotation.z = rotation->z;
}

void TLandscapeMgr::Release()
{
    std::free(m_pHeightBuffer);
    // Clearing the pointer makes a second Release harmless, since free accepts null. The landscape
    // still holds its address into the freed buffer.
    m_pHeightBuffer = nullptr;
}
