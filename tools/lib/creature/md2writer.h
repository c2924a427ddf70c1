// Writes MD2 model files (version 8): header, skins, texture coordinates, triangles, frames packed
// to bytes with per-frame scale and translate and the nearest normal of the standard table, and a
// GL command list of strips and fans that covers every triangle exactly once.
//
//   Md2Model m;                 // positions in the file's axes: x forward, y left, z up
//   m.skinWidth = m.skinHeight = 256;
//   ... texCoords, triangles (clockwise seen from outside), frames ...
//   if (!WriteMd2("tris.md2", m)) ...   // says why on stderr
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Md2Point {
    float x, y, z;
};

struct Md2TexCoord {
    int16_t s, t; // texels
};

struct Md2Triangle {
    int vertex[3];
    int texCoord[3];
};

struct Md2Frame {
    std::string name; // at most 15 characters
    std::vector<Md2Point> positions;
};

struct Md2Model {
    int skinWidth = 0, skinHeight = 0;
    std::vector<std::string> skins; // each at most 63 characters
    std::vector<Md2TexCoord> texCoords;
    std::vector<Md2Triangle> triangles;
    std::vector<Md2Frame> frames; // every frame has one position per vertex
};

// The model's limits, as Quake II's tools keep them.
constexpr int MD2_WRITER_MAX_VERTICES = 2048;
constexpr int MD2_WRITER_MAX_TRIANGLES = 4096;
constexpr int MD2_WRITER_MAX_FRAMES = 512;

// Index of the table normal closest in direction to (x, y, z); 5 (straight up) for a zero vector.
int NearestMd2Normal(float x, float y, float z);

// Per-vertex normal indices of one frame: the mean of the unit face normals around each vertex.
std::vector<uint8_t> Md2VertexNormals(const Md2Model &model, int frame);

// Strips and fans over the triangle list, ending with 0; an edge joins two triangles only when
// their vertices and texture coordinates agree, so the list breaks at texture seams.
std::vector<int32_t> BuildMd2GlCommands(const Md2Model &model);

// The file's bytes; empty, with the reason in *error, when the model breaks the format's rules.
std::vector<uint8_t> EncodeMd2(const Md2Model &model, std::string *error);

// Writes the file in one piece; false (with a message naming the file) when it cannot.
bool WriteMd2(const std::string &path, const Md2Model &model);
