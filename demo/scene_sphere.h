// The noise-deformed sphere: the text mesh reader, the noise volume and the per-frame
// deformation, kept apart from SceneSphere so tests and benchmarks can drive them directly.
//
//   ISphereMesh mesh;
//   std::string error;
//   if (!ReadTextMesh("sphere.paq", &mesh, &error)) { puts(error.c_str()); }
//   NormaliseMesh(&mesh, 1.0f);
//   BuildNoise(&mesh);                 // 524 288 draws of the demo's generator
//   DeformMesh(&mesh, 2.0f * s, 0.5f);
//   ComputeTexCoords(&mesh);
#pragma once

#include <string>
#include <vector>

#include "tvector.h"

constexpr int NOISE_SIZE = 32;                                          // lattice cells per axis
constexpr int NOISE_SLICES = 16;                                        // looping time slices
constexpr int NOISE_SLICE_CELLS = NOISE_SIZE * NOISE_SIZE * NOISE_SIZE; // 32 768
constexpr int COSINE_TABLE_SIZE = 256;
constexpr float NOISE_SCALE = 3.0f; // lattice cells per unit of the normalised mesh

struct ISphereMesh {
    int triangleCount = 0;
    int vertexCount = 0;
    std::vector<int> triangles;       // three vertex indices each
    std::vector<float> positions;     // deformed x, y, z per vertex
    std::vector<float> basePositions; // normalised x, y, z per vertex
    std::vector<float> normalSums;    // x, y, z per vertex, cleared after every use
    std::vector<IVector2D> texCoords; // one per vertex
    std::vector<float> noise;         // NOISE_SLICES * NOISE_SLICE_CELLS values
    float cosine[COSINE_TABLE_SIZE] = {};
    // Interpolation state of the current frame.
    float mu = 0.0f, mu2 = 0.0f, mu3 = 0.0f;
    float scale = NOISE_SCALE;
    int slice[4] = {0, 0, 0, 0};
};

// Reads a text mesh in two passes (count, then store). On a file that cannot be opened or does
// not follow the format, returns false with one line naming the file and the problem; the mesh
// is then left empty. Positions are copied to the base positions.
bool ReadTextMesh(const char *fileName, ISphereMesh *mesh, std::string *error);

// Centres the mesh and scales it so its largest axis spans -size..size; also resets the base
// positions to the result.
void NormaliseMesh(ISphereMesh *mesh, float size);

// Fills the noise volume from the demo's generator and the cosine table.
void BuildNoise(ISphereMesh *mesh);

// Sets mu and the four slice indices for noise time b.
void SetNoiseTime(ISphereMesh *mesh, float b);
// The noise value at a base position for the current interpolation state.
float NoiseAt(const ISphereMesh &mesh, const float *p);

// Moves every vertex along its base direction by the noise at time b with strength c.
void DeformMesh(ISphereMesh *mesh, float b, float c);
// Face normals summed per vertex, turned into texture coordinates; clears the sums.
void ComputeTexCoords(ISphereMesh *mesh);

// The scene's own mesh (filled by SphereSetUp).
extern ISphereMesh gSphereMesh;
