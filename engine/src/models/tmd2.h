// TMd2: animated models in the MD2 format. Loads a file into an IMd2Mesh (positions turned to
// OpenGL axes, y up), names animations after the frame names, and draws one frame or a blend of
// two in immediate mode, triangle by triangle or through the file's strip and fan commands.
//
//   TMd2 md2;
//   IMd2Mesh *m = md2.Load("tris.md2");     // null when missing or damaged
//   md2.SetStyle(true, true);                // commands, interpolation (process-wide)
//   md2.Render(m, 10, 11, 0.25f);            // caller binds the skin and sets the transform
//   md2.Free(m);
//
// Triangles are drawn clockwise seen from outside, as MD2 files wind them: to cull the back
// faces use glFrontFace(GL_CW) with glCullFace(GL_BACK). Texture coordinates count t from the
// skin's top edge, so upload the skin top row first (or flip the texture matrix for a texture
// from TTexture, which puts the image's bottom row at t = 0).
#pragma once

// Number of entries in the standard MD2 normal table.
constexpr int MD2_NUM_NORMALS = 162;
// The largest frame the loader accepts: 2048 vertices plus the 40-byte frame header, rounded up.
constexpr int MD2_MAX_FRAME_SIZE = 8320;
// The file's identification, the bytes "IDP2".
constexpr int MD2_MAGIC = 0x32504449;

// The standard table of unit normals, in the file's axes (z up).
extern const float gMd2Normals[MD2_NUM_NORMALS][3];

struct IMd2MeshVertex {
    float position[3]; // OpenGL axes
    float normal[3];   // file axes; turned when drawn
};

struct IMd2MeshFrame {
    char name[16];
    IMd2MeshVertex *pVertices;
};

struct IMd2MeshTriangle {
    short vertexIndices[3];
    short textureIndices[3];
};

struct IMd2MeshTexCoord {
    short s, t;
};

struct IMd2Mesh {
    int magic;
    int version;
    int skinWidth;
    int skinHeight;
    int frameSize;
    int numSkins;
    int numVertices;
    int numTexCoords;
    int numTriangles;
    int numGlCommands;
    int numFrames;
    int offsetSkins;
    int offsetTexCoords;
    int offsetTriangles;
    int offsetFrames;
    int offsetGlCommands;
    int offsetEnd;
    char (*pSkins)[64];
    IMd2MeshTexCoord *pTexCoords;
    IMd2MeshTriangle *pTriangles;
    IMd2MeshFrame *pFrames;
    int *pGlCommands;
};

class TMd2
{
  public:
    IMd2Mesh *Load(const char *fileName);
    void Free(IMd2Mesh *mesh);
    void SetStyle(bool useGlCommands, bool interpolate);
    void Render(IMd2Mesh *mesh, int frame, int nextFrame, float t);
    void GenerateLightNormals(IMd2Mesh *mesh);
    void GetBoundingBox(IMd2Mesh *mesh, float *out);
    int GetAnimationCount(IMd2Mesh *mesh);
    const char *GetAnimationName(IMd2Mesh *mesh, int index);
    void GetAnimationFrames(IMd2Mesh *mesh, int index, int *first, int *last);
    void PrintModelInfo(IMd2Mesh *mesh);

  protected:
    void Render(IMd2Mesh *mesh, int frame);
    void RenderInterpolated(IMd2Mesh *mesh, int frame, int nextFrame, float t);
    void RenderWithGLCommands(IMd2Mesh *mesh, int frame);
    void RenderWithGLCommandsInterpolated(IMd2Mesh *mesh, int frame, int nextFrame, float t);
    void MakeFacetNormal(IMd2Mesh *mesh, IMd2MeshTriangle *triangle, int frame, float *out);
    void Normalize(float *v);
};
