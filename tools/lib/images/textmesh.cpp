#include "textmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Vec {
    double x, y, z;
};

struct MeshObject {
    std::string name;
    std::vector<Vec> vertices;
    std::vector<std::vector<int>> faces;
};

Vec SpherePoint(int band, int bands, int segment, int segments)
{
    const double pi = 3.14159265358979323846;
    const double theta = pi * band / bands, phi = 2.0 * pi * segment / segments;
    return {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
}

// Orders the corners so the face turns counter-clockwise seen from outside, which makes the
// reader's per-triangle normals point outward.
void AddFace(MeshObject &o, std::vector<int> corners)
{
    const Vec &a = o.vertices[corners[0]], &b = o.vertices[corners[1]], &c = o.vertices[corners[2]];
    const Vec u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
    const Vec n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    if (n.x * a.x + n.y * a.y + n.z * a.z < 0.0)
        std::reverse(corners.begin(), corners.end());
    o.faces.push_back(corners);
}

// The whole sphere as one object, so that every ring, the equator too, is one set of vertices:
// halves with vertices of their own each get normals from one side only, and the texture
// coordinates taken from those normals break into a straight seam.
MeshObject Sphere(const char *name, int segments, int bands)
{
    MeshObject o;
    o.name = name;
    o.vertices.push_back(SpherePoint(0, bands, 0, segments));
    for (int r = 1; r < bands; ++r)
        for (int s = 0; s < segments; ++s)
            o.vertices.push_back(SpherePoint(r, bands, s, segments));
    o.vertices.push_back(SpherePoint(bands, bands, 0, segments));
    const int south = int(o.vertices.size()) - 1;
    auto ring = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s)
        AddFace(o, {0, ring(1, s), ring(1, s + 1)});
    for (int r = 1; r < bands - 1; ++r)
        for (int s = 0; s < segments; ++s)
            AddFace(o, {ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s + 1)});
    for (int s = 0; s < segments; ++s)
        AddFace(o, {south, ring(bands - 1, s + 1), ring(bands - 1, s)});
    return o;
}

} // namespace

std::string BuildSphereMeshText(int segments, int bands, TextMeshInfo *info)
{
    std::vector<MeshObject> objects = {Sphere("sphere", segments, bands)};
    TextMeshInfo stats;
    std::string out;
    char line[160];
    for (size_t i = 0; i < objects.size(); ++i) {
        const MeshObject &o = objects[i];
        // Objects after the first are read with one face line more than their header says.
        const size_t announced = i == 0 ? o.faces.size() : o.faces.size() - 1;
        std::snprintf(line, sizeof line, "%s %zu %zu\n", o.name.c_str(), o.vertices.size(), announced);
        out += line;
        for (const Vec &v : o.vertices) {
            std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", v.x, v.y, v.z);
            out += line;
        }
        for (const std::vector<int> &f : o.faces) {
            if (f.size() == 4)
                std::snprintf(line, sizeof line, "0 4 %d %d %d %d\n", f[0], f[1], f[2], f[3]);
            else
                std::snprintf(line, sizeof line, "0 3 %d %d %d\n", f[0], f[1], f[2]);
            out += line;
            stats.triangles += f.size() == 4 ? 2 : 1;
        }
        stats.objects++;
        stats.vertices += int(o.vertices.size());
        stats.faces += int(o.faces.size());
    }
    if (info)
        *info = stats;
    return out;
}
