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

// One vertex of one frame.
struct IMd2MeshVertex {
    float position[3]; // OpenGL axes
    float normal[3];   // file axes; turned when drawn
};

// One animation frame.
struct IMd2MeshFrame {
    char name[16];             // zero-terminated; an animation's name and up to two digits ("run03")
    IMd2MeshVertex *pVertices; // numVertices vertices
};

// One triangle: its corners in the file's (clockwise) order.
struct IMd2MeshTriangle {
    short vertexIndices[3];  // into each frame's vertices, 0 to numVertices - 1
    short textureIndices[3]; // into pTexCoords, 0 to numTexCoords - 1
};

// A texture coordinate in skin pixels, divided by the skin's size when drawn.
struct IMd2MeshTexCoord {
    // s: across, from the skin's left edge.
    short s, t; // t: down, from the skin's top edge
};

// A loaded model: the file's header fields, then its arrays (owned; TMd2::Free frees them).
struct IMd2Mesh {
    int magic;                    // MD2_MAGIC
    int version;                  // the file's version (8)
    int skinWidth;                // skin width in pixels
    int skinHeight;               // skin height in pixels
    int frameSize;                // bytes of one frame in the file
    int numSkins;                 // skin names in pSkins
    int numVertices;              // vertices in each frame
    int numTexCoords;             // entries of pTexCoords
    int numTriangles;             // entries of pTriangles
    int numGlCommands;            // 32-bit words of pGlCommands
    int numFrames;                // entries of pFrames, 1 or more
    int offsetSkins;              // byte offset of the skin names in the file
    int offsetTexCoords;          // byte offset of the texture coordinates
    int offsetTriangles;          // byte offset of the triangles
    int offsetFrames;             // byte offset of the frames
    int offsetGlCommands;         // byte offset of the strip and fan commands
    int offsetEnd;                // the file's size in bytes
    char (*pSkins)[64];           // skin names as the file gives them, zero-terminated
    IMd2MeshTexCoord *pTexCoords; // texture coordinates
    IMd2MeshTriangle *pTriangles; // triangles
    IMd2MeshFrame *pFrames;       // frames, in file order
    int *pGlCommands;             // the file's strip and fan commands
};

class TMd2
{
  public:
    // A new model for Free; null for a file that is missing or not MD2 (silently) or damaged
    // (reported on stderr in one line).
    IMd2Mesh *Load(const char *fileName);
    // Frees the model and everything in it; null does nothing.
    void Free(IMd2Mesh *mesh);
    // How every TMd2 draws: through the strip and fan commands or triangle by triangle, and
    // blending two frames or showing one.
    void SetStyle(bool useGlCommands, bool interpolate);
    // Draws frame, or with interpolation frame blended toward nextFrame by t (0 frame, 1
    // nextFrame), with normals and texture coordinates; a frame out of range is reported by
    // assertion and draws nothing.
    void Render(IMd2Mesh *mesh, int frame, int nextFrame, float t);
    // Replaces every vertex normal with the normalised sum of its triangles' normals.
    void GenerateLightNormals(IMd2Mesh *mesh);
    // out[6]: the first frame's minimum and maximum x, then y, then z (OpenGL axes); a null
    // argument is reported by assertion.
    void GetBoundingBox(IMd2Mesh *mesh, float *out);
    // Animations: runs of frames whose names differ only in up to two trailing digits; 0 for null.
    int GetAnimationCount(IMd2Mesh *mesh);
    // Animation index's name without its digits, in a buffer the next call overwrites; null for
    // an index out of range or a null model.
    const char *GetAnimationName(IMd2Mesh *mesh, int index);
    // The first and last frame of animation index; both 0 for an index out of range.
    void GetAnimationFrames(IMd2Mesh *mesh, int index, int *first, int *last);
    // Prints the header fields and the frame names on stdout.
    void PrintModelInfo(IMd2Mesh *mesh);

  protected:
    void Render(IMd2Mesh *mesh, int frame);                                     // one frame, by triangles
    void RenderInterpolated(IMd2Mesh *mesh, int frame, int nextFrame, float t); // a blend, by triangles
    void RenderWithGLCommands(IMd2Mesh *mesh, int frame);                       // one frame, by commands
    // A blend of two frames, by commands.
    void RenderWithGLCommandsInterpolated(IMd2Mesh *mesh, int frame, int nextFrame, float t);
    // out = the (unnormalised) normal of the triangle in frame, in OpenGL axes.
    void MakeFacetNormal(IMd2Mesh *mesh, IMd2MeshTriangle *triangle, int frame, float *out);
    void Normalize(float *v); // scales v[3] to length 1; a zero vector stays zero
};
