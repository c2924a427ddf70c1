#include "scene_sphere.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo.h"

namespace {

constexpr const char *MESH_FILE = "sphere.paq";
constexpr float DEFORM_STRENGTH = 0.5f;
// Largest mesh we accept; keeps index arithmetic inside int.
constexpr long long MAX_MESH_ITEMS = INT_MAX / 4;

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Walks the whitespace-separated fields of a text file, counting lines for error reports.
class TokenReader {
public:
    explicit TokenReader(const std::string &text) : m_P(text.data()), m_End(text.data() + text.size()) {}

    // Skips white space; true when the end of the text has been reached.
    bool AtEnd()
    {
        while (m_P < m_End && IsSpace(*m_P)) {
            if (*m_P == '\n')
                ++m_Line;
            ++m_P;
        }
        return m_P >= m_End;
    }

    bool Next(std::string *token)
    {
        if (AtEnd())
            return false;
        const char *start = m_P;
        while (m_P < m_End && !IsSpace(*m_P))
            ++m_P;
        token->assign(start, m_P);
        return true;
    }

    int Line() const { return m_Line; }

private:
    const char *m_P;
    const char *m_End;
    int m_Line = 1;
};

bool ParseInt(const std::string &token, long long *value)
{
    if (token.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (end != token.c_str() + token.size() || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    *value = v;
    return true;
}

bool ParseFloat(const std::string &token, float *value)
{
    if (token.empty())
        return false;
    char *end = nullptr;
    const float v = std::strtof(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool ReadFile(const char *fileName, std::string *text)
{
    FILE *f = std::fopen(fileName, "r");
    if (!f)
        return false;
    char buffer[65536];
    size_t n;
    text->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    std::fclose(f);
    return true;
}

// One pass over the mesh text. Without a target it only counts (and checks everything);
// with one it stores into buffers sized by the counting pass.
bool ParseMesh(const std::string &text, const char *fileName, ISphereMesh *target, long long *vertexTotal,
               long long *triangleTotal, std::string *error)
{
    TokenReader in(text);
    std::string token, name;
    long long vertexBase = 0, triangles = 0;
    int object = 0;

    auto fail = [&](const std::string &what) {
        *error = std::string("mesh file '") + fileName + "': line " + std::to_string(in.Line()) + ": " + what;
        return false;
    };
    auto where = [&]() { return "object " + std::to_string(object + 1) + " ('" + name + "')"; };
    auto readInt = [&](const char *what, long long *v) {
        if (!in.Next(&token))
            return fail("the file ends inside " + where() + " where " + what + " was expected");
        if (!ParseInt(token, v))
            return fail("'" + token + "' in " + where() + " is not " + what);
        return true;
    };

    while (!in.AtEnd()) {
        in.Next(&name);
        long long v = 0, f = 0;
        if (!readInt("a vertex count", &v) || !readInt("a face count", &f))
            return false;
        if (v < 0 || f < 0)
            return fail(where() + " has a negative count");
        if (vertexBase + v > MAX_MESH_ITEMS)
            return fail(where() + " makes the mesh too large");

        for (long long i = 0; i < v; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                float x = 0.0f;
                if (!in.Next(&token))
                    return fail("the file ends inside " + where() + " after " + std::to_string(i) + " of " +
                                std::to_string(v) + " vertices");
                if (!ParseFloat(token, &x))
                    return fail("'" + token + "' in vertex " + std::to_string(i) + " of " + where() +
                                " is not a finite number");
                if (target) {
                    if (vertexBase + i >= target->vertexCount)
                        return fail("the file changed while it was read");
                    target->positions[(vertexBase + i) * 3 + axis] = x;
                }
            }
        }

        // Every object after the first carries one more face line than its header says.
        const long long faceLines = object == 0 ? f : f + 1;
        for (long long i = 0; i < faceLines; ++i) {
            long long ignored = 0, corners = 0, idx[4] = {0, 0, 0, 0};
            if (!readInt("a face line", &ignored) || !readInt("a corner count", &corners))
                return false;
            const int n = corners == 4 ? 4 : 3;
            for (int k = 0; k < n; ++k) {
                if (!readInt("a vertex index", &idx[k]))
                    return false;
                if (idx[k] < 0 || idx[k] >= v)
                    return fail("face " + std::to_string(i) + " of " + where() + " uses vertex " +
                                std::to_string(idx[k]) + ", but the object has " + std::to_string(v) +
                                " vertices");
            }
            const long long tri[2][3] = {{idx[0], idx[1], idx[2]}, {idx[2], idx[3], idx[0]}};
            for (int t = 0; t < (n == 4 ? 2 : 1); ++t) {
                if (triangles + 1 > MAX_MESH_ITEMS)
                    return fail(where() + " makes the mesh too large");
                if (target) {
                    if (triangles >= target->triangleCount)
                        return fail("the file changed while it was read");
                    for (int k = 0; k < 3; ++k)
                        target->triangles[triangles * 3 + k] = static_cast<int>(vertexBase + tri[t][k]);
                }
                ++triangles;
            }
        }
        vertexBase += v;
        ++object;
    }
    if (object == 0)
        return fail("the file holds no mesh object");
    *vertexTotal = vertexBase;
    *triangleTotal = triangles;
    return true;
}

inline float Lattice(const float *slice, int x, int y, int z)
{
    return slice[((x & (NOISE_SIZE - 1)) << 10) + ((y & (NOISE_SIZE - 1)) << 5) + (z & (NOISE_SIZE - 1))];
}

} // namespace

ISphereMesh gSphereMesh;

bool ReadTextMesh(const char *fileName, ISphereMesh *mesh, std::string *error)
{
    *mesh = ISphereMesh();
    std::string text;
    if (!ReadFile(fileName, &text)) {
        *error = std::string("mesh file '") + fileName + "' cannot be opened: " + std::strerror(errno);
        return false;
    }
    long long vertices = 0, triangles = 0;
    if (!ParseMesh(text, fileName, nullptr, &vertices, &triangles, error))
        return false;

    ISphereMesh read;
    read.vertexCount = static_cast<int>(vertices);
    read.triangleCount = static_cast<int>(triangles);
    read.triangles.assign(static_cast<size_t>(triangles) * 3, 0);
    read.positions.assign(static_cast<size_t>(vertices) * 3, 0.0f);
    read.normalSums.assign(static_cast<size_t>(vertices) * 3, 0.0f);
    read.texCoords.assign(static_cast<size_t>(vertices), IVector2D{0.0f, 0.0f});

    // Second pass over a freshly opened file stores what the first one counted.
    if (!ReadFile(fileName, &text)) {
        *error = std::string("mesh file '") + fileName + "' cannot be opened again: " + std::strerror(errno);
        return false;
    }
    long long vertices2 = 0, triangles2 = 0;
    if (!ParseMesh(text, fileName, &read, &vertices2, &triangles2, error))
        return false;
    if (vertices2 != vertices || triangles2 != triangles) {
        *error = std::string("mesh file '") + fileName + "': the file changed while it was read";
        return false;
    }
    read.basePositions = read.positions;
    *mesh = std::move(read);
    return true;
}

void NormaliseMesh(ISphereMesh *mesh, float size)
{
    if (mesh->vertexCount == 0)
        return;
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = mesh->positions[a];
    for (int i = 0; i < mesh->vertexCount; ++i)
        for (int a = 0; a < 3; ++a) {
            const float v = mesh->positions[i * 3 + a];
            lo[a] = std::fmin(lo[a], v);
            hi[a] = std::fmax(hi[a], v);
        }
    float centre[3], extent = 0.0f;
    for (int a = 0; a < 3; ++a) {
        centre[a] = (lo[a] + hi[a]) * 0.5f;
        extent = std::fmax(extent, hi[a] - centre[a]);
    }
    const float factor = extent != 0.0f ? size / extent : 1.0f;
    for (int i = 0; i < mesh->vertexCount; ++i)
        for (int a = 0; a < 3; ++a)
            mesh->positions[i * 3 + a] = (mesh->positions[i * 3 + a] - centre[a]) * factor;
    mesh->basePositions = mesh->positions;
}

void BuildNoise(ISphereMesh *mesh)
{
    const float inverse = 1.0f / 32767.0f;
    mesh->noise.assign(static_cast<size_t>(NOISE_SLICES) * NOISE_SLICE_CELLS, 0.0f);
    for (int c = 0; c < NOISE_SLICE_CELLS; ++c)
        for (int q = 0; q < NOISE_SLICES; ++q)
            mesh->noise[static_cast<size_t>(q) * NOISE_SLICE_CELLS + c] =
                static_cast<float>(DemoRand() * 256) * inverse;
    for (int i = 0; i < COSINE_TABLE_SIZE; ++i)
        mesh->cosine[i] = static_cast<float>((1.0 - std::cos(i * M_PI / 256.0)) / 2.0);
}

void SetNoiseTime(ISphereMesh *mesh, float b)
{
    const int d = static_cast<int>(b);
    mesh->mu = b - static_cast<float>(d);
    mesh->mu2 = mesh->mu * mesh->mu;
    mesh->mu3 = mesh->mu2 * mesh->mu;
    for (int i = 0; i < 4; ++i)
        mesh->slice[i] = (((d - 1 + i) % NOISE_SLICES) + NOISE_SLICES) % NOISE_SLICES;
}

float NoiseAt(const ISphereMesh &mesh, const float *p)
{
    const float gx = (p[0] + 1.0f) * mesh.scale;
    const float gy = (p[1] + 1.0f) * mesh.scale;
    const float gz = (p[2] + 1.0f) * mesh.scale;
    const int ix = static_cast<int>(gx), iy = static_cast<int>(gy), iz = static_cast<int>(gz);
    // Normalised positions keep g inside 0..6; the masks only guard the table reads.
    const float wx = mesh.cosine[static_cast<int>((gx - ix) * 256.0f) & (COSINE_TABLE_SIZE - 1)];
    const float wy = mesh.cosine[static_cast<int>((gy - iy) * 256.0f) & (COSINE_TABLE_SIZE - 1)];
    const float wz = mesh.cosine[static_cast<int>((gz - iz) * 256.0f) & (COSINE_TABLE_SIZE - 1)];

    float P[4];
    for (int s = 0; s < 4; ++s) {
        const float *v = mesh.noise.data() + static_cast<size_t>(mesh.slice[s]) * NOISE_SLICE_CELLS;
        const float x00 = Lattice(v, ix, iy, iz) + wx * (Lattice(v, ix + 1, iy, iz) - Lattice(v, ix, iy, iz));
        const float x10 =
            Lattice(v, ix, iy + 1, iz) + wx * (Lattice(v, ix + 1, iy + 1, iz) - Lattice(v, ix, iy + 1, iz));
        const float x01 =
            Lattice(v, ix, iy, iz + 1) + wx * (Lattice(v, ix + 1, iy, iz + 1) - Lattice(v, ix, iy, iz + 1));
        const float x11 = Lattice(v, ix, iy + 1, iz + 1) +
                          wx * (Lattice(v, ix + 1, iy + 1, iz + 1) - Lattice(v, ix, iy + 1, iz + 1));
        const float y0 = x00 + wy * (x10 - x00);
        const float y1 = x01 + wy * (x11 - x01);
        P[s] = y0 + wz * (y1 - y0);
    }
    const float a0 = P[3] - P[2] - P[0] + P[1];
    const float a1 = P[0] - P[1] - a0;
    const float a2 = P[2] - P[0];
    return a0 * mesh.mu3 + a1 * mesh.mu2 + a2 * mesh.mu + P[1];
}

void DeformMesh(ISphereMesh *mesh, float b, float c)
{
    SetNoiseTime(mesh, b);
    const float base = 1.0f - c / 2.0f, gain = c / 256.0f;
    for (int i = 0; i < mesh->vertexCount; ++i) {
        const float *p = &mesh->basePositions[i * 3];
        const float f = base + gain * NoiseAt(*mesh, p);
        float *q = &mesh->positions[i * 3];
        q[0] = p[0] * f;
        q[1] = p[1] * f;
        q[2] = p[2] * f;
    }
}

void ComputeTexCoords(ISphereMesh *mesh)
{
    const float *P = mesh->positions.data();
    float *N = mesh->normalSums.data();
    for (int t = 0; t < mesh->triangleCount; ++t) {
        const int *tri = &mesh->triangles[t * 3];
        const float *a = P + tri[0] * 3, *b = P + tri[1] * 3, *c = P + tri[2] * 3;
        const float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const float v[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A collapsed triangle has no direction; it must not poison its corners with NaN.
        if (len == 0.0f)
            continue;
        for (float &x : n)
            x /= len;
        for (int k = 0; k < 3; ++k) {
            float *s = N + tri[k] * 3;
            s[0] += n[0];
            s[1] += n[1];
            s[2] += n[2];
        }
    }
    for (int i = 0; i < mesh->vertexCount; ++i) {
        float *s = N + i * 3;
        // A vertex no triangle uses gets NaN here; it is never drawn.
        const float k = 1.0f / (2.0f * std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
        mesh->texCoords[i].x = 0.5f + k * s[0];
        mesh->texCoords[i].y = 0.5f - k * s[1];
        s[0] = s[1] = s[2] = 0.0f;
    }
}

void SphereSetUp()
{
    std::string error;
    if (!ReadTextMesh(MESH_FILE, &gSphereMesh, &error)) {
        std::fprintf(stderr, "kaleidra: %s\n", error.c_str());
        std::exit(1);
    }
    NormaliseMesh(&gSphereMesh, 1.0f);
    BuildNoise(&gSphereMesh);
}

void SceneSphere()
{
    const float t = gShowTime;
    const float s = t - WINDOW_SPHERE.lo;
    ISphereMesh &m = gSphereMesh;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50.0 - 40.0 * std::fabs(std::sin(t)),
                   static_cast<double>(gScreenWidth) / static_cast<double>(gScreenHeight), 0.1, 50.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);

    glTranslatef(0.0f, 0.0f, -10.0f);
    const float a = 55.0f * t;
    glRotatef(a, 1.0f, 0.0f, 0.0f);
    glRotatef(2.3f * a, 0.0f, 0.0f, 1.0f);
    glRotatef(1.9f * a, 0.0f, 1.0f, 0.0f);
    glScalef(std::sin(3.0f * s) + 2.0f, std::cos(2.4f * s) + 2.0f, 1.0f);
    if (t < WINDOW_SPHERE.lo + 3.0f) {
        glScalef(s / 3.0f, s / 3.0f, s / 3.0f);
    } else if (t > WINDOW_SPHERE.hi - 0.2f) {
        const float k = (WINDOW_SPHERE.hi - t) * 5.0f;
        glScalef(k, k, k);
    }

    DeformMesh(&m, 2.0f * s, DEFORM_STRENGTH);
    ComputeTexCoords(&m);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gTextures[TEX_METABALL_DISTORT]));
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < m.triangleCount; ++i) {
        const int *tri = &m.triangles[i * 3];
        for (int k = 2; k >= 0; --k) {
            glTexCoord2f(m.texCoords[tri[k]].x, m.texCoords[tri[k]].y);
            glVertex3fv(&m.positions[tri[k] * 3]);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
