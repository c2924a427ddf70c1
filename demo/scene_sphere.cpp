/*
 * Draws a textured mesh whose surface ripples with noise that changes over time. Set-up runs once
 * and in order: the mesh is read, normalised into -1..1, then given its noise volume and weight
 * table. Each frame moves the vertices from their untouched base positions, derives texture
 * coordinates from the moved surface and draws the triangles additively. Everything passes through
 * one ISphereMesh, including the interpolation state that has to be set before noise is sampled.
 */
#include "scene_sphere.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "demo.h"

namespace
{

constexpr const char *MESH_FILE = "sphere.paq";
constexpr float DEFORM_STRENGTH = 0.5f;

// x takes bits 10 to 14 of the index, y bits 5 to 9 and z bits 0 to 4. The masks wrap each axis,
// so a neighbour at 32 reads cell 0 and the lookup stays inside its slice.
inline float Lattice(const float *slice, int x, int y, int z)
{
    return slice[((x & (NOISE_SIZE - 1)) << 10) + ((y & (NOISE_SIZE - 1)) << 5) + (z & (NOISE_SIZE - 1))];
}

} // namespace

ISphereMesh gSphereMesh;

void NormaliseMesh(ISphereMesh *mesh, float size)
{
    // The bounds start from the first vertex, which an empty mesh does not have.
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
        // The extent is half the longest side of the bounding box. An x range of 2 to 6 has centre
        // 4 and extent 2; with size 1 the factor is 0.5 and the range becomes -1..1. One factor
        // serves all axes, so proportions are kept.
        extent = std::fmax(extent, hi[a] - centre[a]);
    }
    // If all vertices coincide the extent is 0; the factor 1 then just moves them to the origin.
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
    // The loop order is part of the result: consecutive draws go to the same cell in successive
    // slices. Swapping the loops would build a different volume from the same sequence.
    for (int c = 0; c < NOISE_SLICE_CELLS; ++c)
        for (int q = 0; q < NOISE_SLICES; ++q)
            mesh->noise[static_cast<size_t>(q) * NOISE_SLICE_CELLS + c] =
                static_cast<float>(DemoRand() * 256) * inverse;
    // An ease curve in place of a linear weight: entry 0 is 0, entry 64 about 0.146 and entry 128
    // is 0.5. Its flat ends keep the noise free of creases at cell borders.
    for (int i = 0; i < COSINE_TABLE_SIZE; ++i)
        mesh->cosine[i] = static_cast<float>((1.0 - std::cos(i * M_PI / 256.0)) / 2.0);
}

void SetNoiseTime(ISphereMesh *mesh, float b)
{
    const int d = static_cast<int>(b);
    mesh->mu = b - static_cast<float>(d);
    mesh->mu2 = mesh->mu * mesh->mu;
    mesh->mu3 = mesh->mu2 * mesh->mu;
    // The slices are the one before d, d itself and the two after it. The second modulo lifts
    // negative remainders: d = 0 gives 15, 0, 1, 2, and d = 15 gives 14, 15, 0, 1.
    for (int i = 0; i < 4; ++i)
        mesh->slice[i] = (((d - 1 + i) % NOISE_SLICES) + NOISE_SLICES) % NOISE_SLICES;
}

float NoiseAt(const ISphereMesh &mesh, const float *p)
{
    // A coordinate of 0.5 becomes 4.5 on the lattice: cell 4, fraction 0.5, table entry 128,
    // weight 0.5.
    const float gx = (p[0] + 1.0f) * mesh.scale;
    const float gy = (p[1] + 1.0f) * mesh.scale;
    const float gz = (p[2] + 1.0f) * mesh.scale;
    const int ix = static_cast<int>(gx), iy = static_cast<int>(gy), iz = static_cast<int>(gz);
    // Normalised positions keep g inside 0..6; the masks only guard the table reads.
    const float wx = mesh.cosine[static_cast<int>((gx - ix) * 256.0f) & (COSINE_TABLE_SIZE - 1)];
    const float wy = mesh.cosine[static_cast<int>((gy - iy) * 256.0f) & (COSINE_TABLE_SIZE - 1)];
    const float wz = mesh.cosine[static_cast<int>((gz - iz) * 256.0f) & (COSINE_TABLE_SIZE - 1)];

    float P[4];
    // Within each time slice the eight surrounding cells are blended along x, then y, then z,
    // leaving one value per slice.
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
    // A cubic through the four slice values. It gives P[1] at mu = 0 and P[2] at mu = 1, with
    // slopes P[2] - P[0] and P[3] - P[1], so value and slope both carry over when the slices
    // advance.
    const float a0 = P[3] - P[2] - P[0] + P[1];
    const float a1 = P[0] - P[1] - a0;
    const float a2 = P[2] - P[0];
    return a0 * mesh.mu3 + a1 * mesh.mu2 + a2 * mesh.mu + P[1];
}

void DeformMesh(ISphereMesh *mesh, float b, float c)
{
    SetNoiseTime(mesh, b);
    // Noise 128 leaves a vertex where it was. With c = 0.5 the base is 0.75, so noise 0 gives a
    // factor of 0.75 and noise 256 gives 1.25.
    const float base = 1.0f - c / 2.0f, gain = c / 256.0f;
    for (int i = 0; i < mesh->vertexCount; ++i) {
        // Reading the base positions keeps one frame's deformation from piling onto the last.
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
        // Unit length makes each triangle count equally at its corners, whatever its area.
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
        // k scales the summed normal to length 0.5, so both coordinates fall in 0..1. A normal
        // along +z maps to (0.5, 0.5), one along +y to (0.5, 0).
        mesh->texCoords[i].x = 0.5f + k * s[0];
        mesh->texCoords[i].y = 0.5f - k * s[1];
        // The next call adds onto these sums, so they must be back at zero.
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
    // Each layer is added to the picture, so with the depth test off the triangles need no
    // sorting.
    glBlendFunc(GL_ONE, GL_ONE);

    glTranslatef(0.0f, 0.0f, -10.0f);
    const float a = 55.0f * t;
    glRotatef(a, 1.0f, 0.0f, 0.0f);
    glRotatef(2.3f * a, 0.0f, 0.0f, 1.0f);
    glRotatef(1.9f * a, 0.0f, 1.0f, 0.0f);
    glScalef(std::sin(3.0f * s) + 2.0f, std::cos(2.4f * s) + 2.0f, 1.0f);
    // Grows from nothing over the first three seconds (half size at s = 1.5) and shrinks to
    // nothing over the last 0.2, where the factor 5 is 1 / 0.2.
    if (t < WINDOW_SPHERE.lo + 3.0f) {
        glScalef(s / 3.0f, s / 3.0f, s / 3.0f);
    } else if (t > WINDOW_SPHERE.hi - 0.2f) {
        const float k = (WINDOW_SPHERE.hi - t) * 5.0f;
        glScalef(k, k, k);
    }

    // Noise time runs at two slices per second, so the 16 slices repeat every eight seconds.
    DeformMesh(&m, 2.0f * s, DEFORM_STRENGTH);
    ComputeTexCoords(&m);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gTextures[TEX_METABALL_DISTORT]));
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < m.triangleCount; ++i) {
        const int *tri = &m.triangles[i * 3];
        // Corners are sent last to first, which reverses the winding stored in the mesh.
        for (int k = 2; k >= 0; --k) {
            glTexCoord2f(m.texCoords[tri[k]].x, m.texCoords[tri[k]].y);
            glVertex3fv(&m.positions[tri[k] * 3]);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
