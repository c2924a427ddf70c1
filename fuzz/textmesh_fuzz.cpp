// fuzz-sources: demo/textmesh.cpp engine/src/math/tvector.cpp
// Feeds arbitrary text to the mesh reader: it must either refuse with a one-line message and an
// empty mesh, or deliver a mesh whose every index lies inside its vertices.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzzscratch.h"
#include "scene_sphere.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = FuzzScratch("textmesh") + "/sphere.paq";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    ISphereMesh mesh;
    std::string error;
    const bool ok = ReadTextMesh(path.c_str(), &mesh, &error);
    if (!ok) {
        if (error.empty() || error.find('\n') != std::string::npos || mesh.vertexCount != 0 ||
            mesh.triangleCount != 0)
            std::abort();
        return 0;
    }
    if (mesh.triangles.size() != static_cast<size_t>(mesh.triangleCount) * 3 ||
        mesh.positions.size() != static_cast<size_t>(mesh.vertexCount) * 3 ||
        mesh.basePositions != mesh.positions)
        std::abort();
    for (int index : mesh.triangles)
        if (index < 0 || index >= mesh.vertexCount)
            std::abort();
    return 0;
}
