// Metaball internals: the grid with its buffers, the edge and triangle tables and the steps of
// one polygonisation, open to the scene's tests and benchmark. The scene itself is in demo.h.
#pragma once

#include "tvector.h"

constexpr int METABALL_CELLS = 30; // per axis
constexpr int METABALL_BALLS = 4;
constexpr float METABALL_ISO = 1.0f;

// Edge e of a cell runs along axis gMetaballEdges[e][0] from the sample at offset
// (gMetaballEdges[e][1], [2], [3]) of the cell's origin sample.
extern const int gMetaballEdges[12][4];
// 256 cases (bit b set when corner b = di + 2 dj + 4 dk is inside), 4 slots of 3 edges each;
// a slot whose first two entries are equal is unused, used slots come first.
extern const signed char gMetaballTriangles[256][12];

struct IMetaballGrid {
    float m_Min[3], m_Max[3];
    int m_Cells[3];
    float m_Size[3];
    float m_Iso;
    int m_Samples;
    float *m_pField;    // one value per sample, x fastest
    int *m_pEdgeVertex; // 3 slots per cell: vertex made on the edge leaving its origin sample
    float *m_pVertices; // position and normal, 6 floats each
    int *m_pTriangles;  // 3 vertex indices each
    int m_MaxVertices, m_MaxTriangles;
    int m_VertexCount, m_TriangleCount;
};
extern IMetaballGrid gMetaballGrid;

// Allocates the buffers once and sets the grid; exits with -1 when memory runs out.
void MetaballAllocate();
// Ball centres at animation time T.
void MetaballCentres(float T, IVector3D centres[METABALL_BALLS]);
// Field of the given balls at every sample.
void MetaballEvaluate(const IVector3D *centres, int count);
// Vertices, triangles and normals of the field as it stands (counters reset first).
void MetaballExtract();
// Field at the current animation time, then the surface: the whole per-frame work.
void MetaballPolygonise();
// Coordinate of sample n on an axis, advanced one cell at a time from the minimum.
float MetaballSampleCoordinate(int axis, int n);
// The animation time the next polygonisation uses.
void MetaballSetTime(float T);
