/*
 * Loads MD2 models from disk, draws their frames through immediate-mode OpenGL and answers queries
 * about their animations and extent. Load reads the header, and ReadBody then checks and decodes
 * the sections one by one; the drawing code indexes the arrays without further checks because of
 * those tests. Positions are turned to OpenGL axes while loading, whereas normals stay in file
 * axes until they are sent. The four-argument Render picks one of four drawing paths from two
 * process-wide style flags. A loaded mesh belongs to the caller and goes back through Free.
 */
#include "tmd2.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "qorassert.h"

// Unit normals in file axes (z up). A vertex in the file stores just a row number, so the order of
// the rows is part of the format: moving one would light models wrongly without any error.
const float gMd2Normals[MD2_NUM_NORMALS][3] = {
    {-0.525731f, 0.000000f, 0.850651f},   {-0.442863f, 0.238856f, 0.864188f},
    {-0.295242f, 0.000000f, 0.955423f},   {-0.309017f, 0.500000f, 0.809017f},
    {-0.162460f, 0.262866f, 0.951056f},   {0.000000f, 0.000000f, 1.000000f},
    {0.000000f, 0.850651f, 0.525731f},    {-0.147621f, 0.716567f, 0.681718f},
    {0.147621f, 0.716567f, 0.681718f},    {0.000000f, 0.525731f, 0.850651f},
    {0.309017f, 0.500000f, 0.809017f},    {0.525731f, 0.000000f, 0.850651f},
    {0.295242f, 0.000000f, 0.955423f},    {0.442863f, 0.238856f, 0.864188f},
    {0.162460f, 0.262866f, 0.951056f},    {-0.681718f, 0.147621f, 0.716567f},
    {-0.809017f, 0.309017f, 0.500000f},   {-0.587785f, 0.425325f, 0.688191f},
    {-0.850651f, 0.525731f, 0.000000f},   {-0.864188f, 0.442863f, 0.238856f},
    {-0.716567f, 0.681718f, 0.147621f},   {-0.688191f, 0.587785f, 0.425325f},
    {-0.500000f, 0.809017f, 0.309017f},   {-0.238856f, 0.864188f, 0.442863f},
    {-0.425325f, 0.688191f, 0.587785f},   {-0.716567f, 0.681718f, -0.147621f},
    {-0.500000f, 0.809017f, -0.309017f},  {-0.525731f, 0.850651f, 0.000000f},
    {0.000000f, 0.850651f, -0.525731f},   {-0.238856f, 0.864188f, -0.442863f},
    {0.000000f, 0.955423f, -0.295242f},   {-0.262866f, 0.951056f, -0.162460f},
    {0.000000f, 1.000000f, 0.000000f},    {0.000000f, 0.955423f, 0.295242f},
    {-0.262866f, 0.951056f, 0.162460f},   {0.238856f, 0.864188f, 0.442863f},
    {0.262866f, 0.951056f, 0.162460f},    {0.500000f, 0.809017f, 0.309017f},
    {0.238856f, 0.864188f, -0.442863f},   {0.262866f, 0.951056f, -0.162460f},
    {0.500000f, 0.809017f, -0.309017f},   {0.850651f, 0.525731f, 0.000000f},
    {0.716567f, 0.681718f, 0.147621f},    {0.716567f, 0.681718f, -0.147621f},
    {0.525731f, 0.850651f, 0.000000f},    {0.425325f, 0.688191f, 0.587785f},
    {0.864188f, 0.442863f, 0.238856f},    {0.688191f, 0.587785f, 0.425325f},
    {0.809017f, 0.309017f, 0.500000f},    {0.681718f, 0.147621f, 0.716567f},
    {0.587785f, 0.425325f, 0.688191f},    {0.955423f, 0.295242f, 0.000000f},
    {1.000000f, 0.000000f, 0.000000f},    {0.951056f, 0.162460f, 0.262866f},
    {0.850651f, -0.525731f, 0.000000f},   {0.955423f, -0.295242f, 0.000000f},
    {0.864188f, -0.442863f, 0.238856f},   {0.951056f, -0.162460f, 0.262866f},
    {0.809017f, -0.309017f, 0.500000f},   {0.681718f, -0.147621f, 0.716567f},
    {0.850651f, 0.000000f, 0.525731f},    {0.864188f, 0.442863f, -0.238856f},
    {0.809017f, 0.309017f, -0.500000f},   {0.951056f, 0.162460f, -0.262866f},
    {0.525731f, 0.000000f, -0.850651f},   {0.681718f, 0.147621f, -0.716567f},
    {0.681718f, -0.147621f, -0.716567f},  {0.850651f, 0.000000f, -0.525731f},
    {0.809017f, -0.309017f, -0.500000f},  {0.864188f, -0.442863f, -0.238856f},
    {0.951056f, -0.162460f, -0.262866f},  {0.147621f, 0.716567f, -0.681718f},
    {0.309017f, 0.500000f, -0.809017f},   {0.425325f, 0.688191f, -0.587785f},
    {0.442863f, 0.238856f, -0.864188f},   {0.587785f, 0.425325f, -0.688191f},
    {0.688191f, 0.587785f, -0.425325f},   {-0.147621f, 0.716567f, -0.681718f},
    {-0.309017f, 0.500000f, -0.809017f},  {0.000000f, 0.525731f, -0.850651f},
    {-0.525731f, 0.000000f, -0.850651f},  {-0.442863f, 0.238856f, -0.864188f},
    {-0.295242f, 0.000000f, -0.955423f},  {-0.162460f, 0.262866f, -0.951056f},
    {0.000000f, 0.000000f, -1.000000f},   {0.295242f, 0.000000f, -0.955423f},
    {0.162460f, 0.262866f, -0.951056f},   {-0.442863f, -0.238856f, -0.864188f},
    {-0.309017f, -0.500000f, -0.809017f}, {-0.162460f, -0.262866f, -0.951056f},
    {0.000000f, -0.850651f, -0.525731f},  {-0.147621f, -0.716567f, -0.681718f},
    {0.147621f, -0.716567f, -0.681718f},  {0.000000f, -0.525731f, -0.850651f},
    {0.309017f, -0.500000f, -0.809017f},  {0.442863f, -0.238856f, -0.864188f},
    {0.162460f, -0.262866f, -0.951056f},  {0.238856f, -0.864188f, -0.442863f},
    {0.500000f, -0.809017f, -0.309017f},  {0.425325f, -0.688191f, -0.587785f},
    {0.716567f, -0.681718f, -0.147621f},  {0.688191f, -0.587785f, -0.425325f},
    {0.587785f, -0.425325f, -0.688191f},  {0.000000f, -0.955423f, -0.295242f},
    {0.000000f, -1.000000f, 0.000000f},   {0.262866f, -0.951056f, -0.162460f},
    {0.000000f, -0.850651f, 0.525731f},   {0.000000f, -0.955423f, 0.295242f},
    {0.238856f, -0.864188f, 0.442863f},   {0.262866f, -0.951056f, 0.162460f},
    {0.500000f, -0.809017f, 0.309017f},   {0.716567f, -0.681718f, 0.147621f},
    {0.525731f, -0.850651f, 0.000000f},   {-0.238856f, -0.864188f, -0.442863f},
    {-0.500000f, -0.809017f, -0.309017f}, {-0.262866f, -0.951056f, -0.162460f},
    {-0.850651f, -0.525731f, 0.000000f},  {-0.716567f, -0.681718f, -0.147621f},
    {-0.716567f, -0.681718f, 0.147621f},  {-0.525731f, -0.850651f, 0.000000f},
    {-0.500000f, -0.809017f, 0.309017f},  {-0.238856f, -0.864188f, 0.442863f},
    {-0.262866f, -0.951056f, 0.162460f},  {-0.864188f, -0.442863f, 0.238856f},
    {-0.809017f, -0.309017f, 0.500000f},  {-0.688191f, -0.587785f, 0.425325f},
    {-0.681718f, -0.147621f, 0.716567f},  {-0.442863f, -0.238856f, 0.864188f},
    {-0.587785f, -0.425325f, 0.688191f},  {-0.309017f, -0.500000f, 0.809017f},
    {-0.147621f, -0.716567f, 0.681718f},  {-0.425325f, -0.688191f, 0.587785f},
    {-0.162460f, -0.262866f, 0.951056f},  {0.442863f, -0.238856f, 0.864188f},
    {0.162460f, -0.262866f, 0.951056f},   {0.309017f, -0.500000f, 0.809017f},
    {0.147621f, -0.716567f, 0.681718f},   {0.000000f, -0.525731f, 0.850651f},
    {0.425325f, -0.688191f, 0.587785f},   {0.587785f, -0.425325f, 0.688191f},
    {0.688191f, -0.587785f, 0.425325f},   {-0.955423f, 0.295242f, 0.000000f},
    {-0.951056f, 0.162460f, 0.262866f},   {-1.000000f, 0.000000f, 0.000000f},
    {-0.850651f, 0.000000f, 0.525731f},   {-0.955423f, -0.295242f, 0.000000f},
    {-0.951056f, -0.162460f, 0.262866f},  {-0.864188f, 0.442863f, -0.238856f},
    {-0.951056f, 0.162460f, -0.262866f},  {-0.809017f, 0.309017f, -0.500000f},
    {-0.864188f, -0.442863f, -0.238856f}, {-0.951056f, -0.162460f, -0.262866f},
    {-0.809017f, -0.309017f, -0.500000f}, {-0.681718f, 0.147621f, -0.716567f},
    {-0.681718f, -0.147621f, -0.716567f}, {-0.850651f, 0.000000f, -0.525731f},
    {-0.688191f, 0.587785f, -0.425325f},  {-0.587785f, 0.425325f, -0.688191f},
    {-0.425325f, 0.688191f, -0.587785f},  {-0.425325f, -0.688191f, -0.587785f},
    {-0.587785f, -0.425325f, -0.688191f}, {-0.688191f, -0.587785f, -0.425325f},
};

namespace
{

// Seventeen 32-bit integers, 17 * 4 = 68 bytes.
constexpr int HEADER_SIZE = 68;
// 12 + 12 + 16 bytes; the packed vertices of a frame start right after them.
constexpr int FRAME_HEADER_SIZE = 40; // scale, translate, name

// Drawing style, shared by every TMd2 of the process.
bool gUseGlCommands = true;
bool gInterpolate = true;

// GetAnimationName hands out this buffer; the next call overwrites it.
char gAnimationName[17];

// Assembles the value from little-endian bytes, whatever the byte order of the host. The shifts
// are done unsigned because a top byte of 128 or more would overflow a signed int. Bytes 1, 2, 0,
// 0 give 1 + 2 * 256 = 513.
int32_t ReadInt32(const unsigned char *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The result is signed: bytes 255, 255 give -1, not 65535. The triangle check in ReadBody
// therefore has to test for negative indices as well.
int16_t ReadInt16(const unsigned char *p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// Copies the bit pattern with memcpy, since reading an integer through a float pointer would break
// the aliasing rules.
float ReadFloat(const unsigned char *p)
{
    const uint32_t bits = static_cast<uint32_t>(ReadInt32(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The command list mixes integers and texture coordinates in one int array. This reinterprets a
// word without converting its value: 1065353216 becomes 1.0f.
float WordAsFloat(int word)
{
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// Reports why a file is refused; a missing file or a foreign magic stay silent.
bool Damaged(const char *fileName, const char *what)
{
    std::fprintf(stderr, "TMd2: %s: %s\n", fileName, what);
    // The constant false lets a caller report and fail in a single return statement.
    return false;
}

// A short read counts as a failure, so on success dst is completely filled.
bool ReadAt(FILE *f, long offset, void *dst, size_t bytes)
{
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(dst, 1, bytes, f) == bytes;
}

// Works in 64 bits so that count * entry cannot wrap for 32-bit header values. Callers have
// already excluded negative counts. Ten entries of 12 bytes at offset 68 end at 188: a file of 188
// bytes passes, one of 187 does not.
bool SectionInside(long long offset, long long count, long long entry, long long fileSize)
{
    return offset >= 0 && offset + count * entry <= fileSize;
}

// Walks the command list as Render will, so drawing never leaves the array.
bool CommandsValid(const int *cmds, int numWords, int numVertices)
{
    // 64-bit variables also make the negation below well defined for the smallest int.
    long long i = 0;
    while (i < numWords) {
        const long long n = cmds[i++];
        // Words after the first 0 are not examined, which is enough because DrawCommands stops at
        // the same place.
        if (n == 0)
            return true;
        const long long count = n < 0 ? -n : n;
        // Dividing the remaining words avoids running past the end. In a list of 11 words that
        // starts with 3, i is 1 and (11 - 1) / 3 = 3 vertices fit; the closing 0 is then found at
        // i = 10.
        if (count > (numWords - i) / 3)
            return false;
        // A command vertex takes three words: two texture coordinates as float bits, then the
        // vertex index, which is the one that has to be in range.
        for (long long k = 0; k < count; ++k, i += 3)
            if (cmds[i + 2] < 0 || cmds[i + 2] >= numVertices)
                return false;
    }
    return false; // no terminating 0 inside the list
}

// Applies to a normal the same turn that ReadBody gives to positions: the file's up vector (0, 0,
// 1) is sent as (0, 1, 0).
void SendConvertedNormal(const float *n)
{
    glNormal3f(n[0], n[2], -n[1]);
}

// t = 0 gives a and t = 1 gives b; other values extrapolate, as t is not clamped. The blended
// normal is not rescaled: halfway between (1, 0, 0) and (0, 1, 0) its length is 0.707. Blending
// before the axis turn gives the same result as turning both ends first.
void SendBlended(const IMd2MeshVertex &a, const IMd2MeshVertex &b, float t)
{
    const float n[3] = {(1.0f - t) * a.normal[0] + t * b.normal[0],
                        (1.0f - t) * a.normal[1] + t * b.normal[1],
                        (1.0f - t) * a.normal[2] + t * b.normal[2]};
    SendConvertedNormal(n);
    glVertex3f(a.position[0] + t * (b.position[0] - a.position[0]),
               a.position[1] + t * (b.position[1] - a.position[1]),
               a.position[2] + t * (b.position[2] - a.position[2]));
}

// Sends each triangle corner's texture coordinate, then lets `vertex` send the corner itself.
template <class SendVertex> void DrawTriangles(const IMd2Mesh *mesh, SendVertex vertex)
{
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < mesh->numTriangles; ++i) {
        const IMd2MeshTriangle &tri = mesh->pTriangles[i];
        for (int k = 0; k < 3; ++k) {
            const IMd2MeshTexCoord &tc = mesh->pTexCoords[tri.textureIndices[k]];
            // Texture coordinates are stored in texels, and the cast keeps the division from
            // truncating: s = 64 on a skin 256 wide gives 0.25.
            glTexCoord2f(static_cast<float>(tc.s) / mesh->skinWidth,
                         static_cast<float>(tc.t) / mesh->skinHeight);
            vertex(tri.vertexIndices[k]);
        }
    }
    glEnd();
}

// The same over the strip and fan commands. Load checked that every list ends with 0 inside
// the array and every index is in range.
template <class SendVertex> void DrawCommands(const IMd2Mesh *mesh, SendVertex vertex)
{
    const int *cmd = mesh->pGlCommands;
    // The sign of the leading word picks the primitive and its magnitude is the vertex count. A
    // word of -4 draws a fan of four vertices and moves cmd on by 1 + 4 * 3 = 13 words.
    while (int n = *cmd++) {
        glBegin(n < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        for (int k = n < 0 ? -n : n; k > 0; --k, cmd += 3) {
            glTexCoord2f(WordAsFloat(cmd[0]), WordAsFloat(cmd[1]));
            vertex(cmd[2]);
        }
        glEnd();
    }
}

// The mesh is tested first, so a null mesh is simply invalid. A mesh without frames has no valid
// frame number.
bool FrameValid(const IMd2Mesh *mesh, int frame)
{
    return mesh && frame >= 0 && frame < mesh->numFrames;
}

// Length of a name's base: at most two trailing decimal digits removed.
size_t BaseLength(const char *name)
{
    // "run12" gives 3. "run123" gives 4, because the limit of two digits leaves "run1", and a name
    // of just "12" gives 0.
    size_t n = std::strlen(name);
    for (int k = 0; k < 2 && n > 0 && name[n - 1] >= '0' && name[n - 1] <= '9'; ++k)
        --n;
    return n;
}

// Comparing the lengths first stops a base from matching a longer one that starts with it, such as
// "run1" against "runner1".
bool SameBase(const char *a, const char *b)
{
    const size_t la = BaseLength(a);
    return la == BaseLength(b) && std::strncmp(a, b, la) == 0;
}

// Finds run number index; false when there is none.
bool FindRun(const IMd2Mesh *mesh, int index, int *first, int *last)
{
    if (!mesh || index < 0)
        return false;
    // A run is a stretch of neighbouring frames with the same base name. For stand1, stand2, run1,
    // run2, index 0 sets first at frame 0 and ends when frame 2 opens run 1, giving 0 to 1. A base
    // that returns after another one counts as a new run.
    int run = -1;
    for (int f = 0; f < mesh->numFrames; ++f) {
        if (f == 0 || !SameBase(mesh->pFrames[f].name, mesh->pFrames[f - 1].name)) {
            ++run;
            if (run == index + 1) {
                *last = f - 1;
                return true;
            }
            if (run == index)
                *first = f;
        }
    }
    // The last run has no successor to close it, so it ends at the final frame: index 1 in the
    // example gives 2 to 3. Without frames run stays at -1 and no index matches.
    if (run == index) {
        *last = mesh->numFrames - 1;
        return true;
    }
    return false;
}

// Reads `count` records of `size` bytes at `offset` into a new array, decoding each with
// `decode`. False when out of memory (silently) or, with the reason on stderr, when the records
// lie outside the file or cannot be read.
template <class T, class Decode>
bool ReadRecords(FILE *f, long long fileSize, const char *fileName, const char *what, long offset, int count,
                 int size, T *&out, Decode decode)
{
    // Checked before allocating, so a false count in the header cannot ask for more records than
    // the file could hold.
    if (!SectionInside(offset, count, size, fileSize))
        return Damaged(fileName, (std::string(what) + " lie outside the file").c_str());
    // out refers to the mesh's own pointer. After a later failure the array is already reachable
    // from the mesh, and Load releases it through Free; raw cleans up after itself.
    out = new (std::nothrow) T[count];
    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[size_t(size) * count]);
    if (!out || !raw)
        return false; // out of memory: nothing to say
    if (!ReadAt(f, offset, raw.get(), size_t(size) * count))
        return Damaged(fileName, (std::string("cannot read the ") + what).c_str());
    for (int i = 0; i < count; ++i)
        decode(out[i], raw.get() + size_t(size) * i);
    return true;
}

// Reads everything after the header; false (with the reason on stderr) for a damaged file.
bool ReadBody(FILE *f, long long fileSize, const char *fileName, IMd2Mesh *m)
{
    // Has to come first, because the counts below are used as array sizes and in products
    // converted to unsigned. A count of 0 skips its section and leaves the pointer null.
    if (m->numSkins < 0 || m->numVertices < 0 || m->numTexCoords < 0 || m->numTriangles < 0 ||
        m->numGlCommands < 0 || m->numFrames < 0)
        return Damaged(fileName, "negative count in the header");

    if (m->numSkins > 0) {
        // Skin entries are fixed at 64 bytes and are copied as they stand.
        if (!SectionInside(m->offsetSkins, m->numSkins, 64, fileSize))
            return Damaged(fileName, "skins lie outside the file");
        m->pSkins = new (std::nothrow) char[m->numSkins][64];
        if (!m->pSkins)
            return false; // out of memory: nothing to say
        if (!ReadAt(f, m->offsetSkins, m->pSkins, 64u * m->numSkins))
            return Damaged(fileName, "cannot read the skins");
    }

    if (m->numTexCoords > 0 &&
        !ReadRecords(f, fileSize, fileName, "texture coordinates", m->offsetTexCoords, m->numTexCoords, 4,
                     m->pTexCoords, [](IMd2MeshTexCoord &tc, const unsigned char *p) {
                         // A record is two 16-bit values, s in bytes 0 and 1 and t in bytes 2 and
                         // 3.
                         tc.s = ReadInt16(p);
                         tc.t = ReadInt16(p + 2);
                     }))
        return false;

    if (m->numTriangles > 0) {
        // The decoder cannot stop ReadRecords, so it gathers the outcome of all index checks here
        // and the verdict falls after the last record.
        bool inside = true;
        const int vertices = m->numVertices, texCoords = m->numTexCoords;
        if (!ReadRecords(f, fileSize, fileName, "triangles", m->offsetTriangles, m->numTriangles, 12,
                         m->pTriangles, [&](IMd2MeshTriangle &tri, const unsigned char *p) {
                             for (int k = 0; k < 3; ++k) {
                                 // Bytes 0 to 5 hold the three vertex indices and bytes 6 to 11
                                 // the three texture indices.
                                 tri.vertexIndices[k] = ReadInt16(p + 2 * k);
                                 tri.textureIndices[k] = ReadInt16(p + 6 + 2 * k);
                                 inside = inside && tri.vertexIndices[k] >= 0 &&
                                          tri.vertexIndices[k] < vertices && tri.textureIndices[k] >= 0 &&
                                          tri.textureIndices[k] < texCoords;
                             }
                         }))
            return false;
        // DrawTriangles and MakeFacetNormal use these indices unchecked. A model with triangles
        // but no texture coordinates is refused here too.
        if (!inside)
            return Damaged(fileName, "a triangle indexes past the vertices or texture coordinates");
    }

    if (m->numFrames > 0) {
        // Keeps the fread below within the fixed buffer on the stack.
        if (m->frameSize > MD2_MAX_FRAME_SIZE)
            return Damaged(fileName, "frames larger than 8320 bytes");
        // 100 vertices need at least 40 + 4 * 100 = 440 bytes. The lower bound also rules out a
        // negative frame size and guarantees that the name lies inside the frame. Larger frames
        // are accepted, their extra bytes being read and ignored.
        if (m->frameSize < FRAME_HEADER_SIZE + 4LL * m->numVertices)
            return Damaged(fileName, "frame size too small for its vertices");
        if (!SectionInside(m->offsetFrames, m->numFrames, m->frameSize, fileSize))
            return Damaged(fileName, "frames lie outside the file");
        m->pFrames = new (std::nothrow) IMd2MeshFrame[m->numFrames];
        if (!m->pFrames)
            return false; // out of memory: nothing to say
        // Free walks over all numFrames entries, so frames that a failed load has not reached need
        // null vertex pointers.
        std::memset(m->pFrames, 0, sizeof(IMd2MeshFrame) * m->numFrames);
        unsigned char buffer[MD2_MAX_FRAME_SIZE];
        // One seek is enough: the frames follow each other, and each read advances by exactly
        // frameSize.
        if (std::fseek(f, m->offsetFrames, SEEK_SET) != 0)
            return Damaged(fileName, "cannot read the frames");
        for (int i = 0; i < m->numFrames; ++i) {
            if (std::fread(buffer, 1, m->frameSize, f) != static_cast<size_t>(m->frameSize))
                return Damaged(fileName, "cannot read the frames");
            IMd2MeshFrame &frame = m->pFrames[i];
            // Later code hands the name to strlen and printf, which rely on this terminator.
            if (!std::memchr(buffer + 24, 0, 16))
                return Damaged(fileName, "a frame name has no terminating zero");
            std::memcpy(frame.name, buffer + 24, 16);
            // Allocates at least one element, so a frame has an array even when the model has no
            // vertices.
            frame.pVertices = new (std::nothrow) IMd2MeshVertex[m->numVertices > 0 ? m->numVertices : 1];
            if (!frame.pVertices)
                return false; // out of memory: nothing to say
            float scale[3], translate[3];
            // Scale takes bytes 0 to 11 of the frame and translate bytes 12 to 23, as x, y, z in
            // file axes.
            for (int k = 0; k < 3; ++k) {
                scale[k] = ReadFloat(buffer + 4 * k);
                translate[k] = ReadFloat(buffer + 12 + 4 * k);
            }
            for (int v = 0; v < m->numVertices; ++v) {
                // Three coordinate bytes and a normal index. A byte of 40 with scale 0.5 and
                // translate -10 unpacks to 40 * 0.5 - 10 = 10; if it is the file's y, it is stored
                // as z = -10.
                const unsigned char *p = buffer + FRAME_HEADER_SIZE + 4 * v;
                // Tested before the table lookup, since a byte can go up to 255.
                if (p[3] >= MD2_NUM_NORMALS)
                    return Damaged(fileName, "a normal index is past the normal table");
                IMd2MeshVertex &out = frame.pVertices[v];
                // File axes are z up; OpenGL's are y up: (x, y, z) -> (x, z, -y).
                out.position[0] = p[0] * scale[0] + translate[0];
                out.position[1] = p[2] * scale[2] + translate[2];
                out.position[2] = -(p[1] * scale[1] + translate[1]);
                // The normal is copied without the axis turn, which SendConvertedNormal applies on
                // drawing. Turning it here as well would rotate it twice.
                std::memcpy(out.normal, gMd2Normals[p[3]], sizeof out.normal);
            }
        }
    }

    if (m->numGlCommands > 0) {
        if (!SectionInside(m->offsetGlCommands, m->numGlCommands, 4, fileSize))
            return Damaged(fileName, "GL commands lie outside the file");
        m->pGlCommands = new (std::nothrow) int[m->numGlCommands];
        if (!m->pGlCommands)
            return false; // out of memory: nothing to say
        if (!ReadAt(f, m->offsetGlCommands, m->pGlCommands, 4u * m->numGlCommands))
            return Damaged(fileName, "cannot read the GL commands");
        // Brings the words to host byte order in place. The words that carry float bits need the
        // same treatment, so no distinction is made.
        for (int i = 0; i < m->numGlCommands; ++i)
            m->pGlCommands[i] = ReadInt32(reinterpret_cast<unsigned char *>(m->pGlCommands + i));
        // Must follow the conversion, because it interprets the counts and indices as host
        // integers.
        if (!CommandsValid(m->pGlCommands, m->numGlCommands, m->numVertices))
            return Damaged(fileName, "GL commands run past their list or their vertices");
    }
    return true;
}

} // namespace

// Returns a mesh to be released with Free, or null on failure. A missing file, a wrong magic and a
// lack of memory produce no message of their own, while damaged content is reported on stderr.
IMd2Mesh *TMd2::Load(const char *fileName)
{
    QOR_ASSERT(fileName != nullptr);
    if (!fileName)
        return nullptr;
    IMd2Mesh *mesh = new (std::nothrow) IMd2Mesh;
    if (!mesh)
        return nullptr;
    // Null pointers and zero counts let Free handle a mesh at whatever stage loading stops.
    std::memset(mesh, 0, sizeof *mesh);
    FILE *f = std::fopen(fileName, "rb");
    if (!f) {
        delete mesh;
        return nullptr;
    }
    unsigned char header[HEADER_SIZE];
    const size_t got = std::fread(header, 1, HEADER_SIZE, f);
    // The length test comes first so that the magic is not read from bytes that fread did not
    // fill. At this point the mesh owns nothing, so a plain delete is enough.
    if (got < 4 || ReadInt32(header) != MD2_MAGIC) {
        std::fclose(f);
        delete mesh;
        return nullptr;
    }
    bool ok = got == HEADER_SIZE;
    if (!ok)
        Damaged(fileName, "the header is cut short");
    // Fills the header members through a pointer to the first one. This depends on the mesh
    // starting with 17 consecutive 32-bit integers in the same order as the file; inserting or
    // reordering a member there would shift the values.
    int *fields = &mesh->magic;
    for (int i = 0; ok && i < HEADER_SIZE / 4; ++i)
        fields[i] = ReadInt32(header + 4 * i);

    // Stays at -1 when the seek fails, and ftell also returns -1 on error, so one test below
    // covers both.
    long long fileSize = -1;
    if (ok && std::fseek(f, 0, SEEK_END) == 0)
        fileSize = std::ftell(f);
    ok = ok && fileSize >= 0 && ReadBody(f, fileSize, fileName, mesh);
    std::fclose(f);
    if (!ok) {
        // ReadBody may have filled some of the arrays already, so a plain delete would leak them.
        Free(mesh);
        return nullptr;
    }
    return mesh;
}

// Accepts null and partly loaded meshes, as deleting a null array does nothing.
void TMd2::Free(IMd2Mesh *mesh)
{
    if (!mesh)
        return;
    delete[] mesh->pSkins;
    delete[] mesh->pTexCoords;
    delete[] mesh->pTriangles;
    // The vertex arrays must go before the frame array that holds their pointers. numFrames has to
    // be unchanged since Load, or some of them would be missed.
    if (mesh->pFrames)
        for (int i = 0; i < mesh->numFrames; ++i)
            delete[] mesh->pFrames[i].pVertices;
    delete[] mesh->pFrames;
    delete[] mesh->pGlCommands;
    delete mesh;
}

// Applies to the four-argument Render for all models from the next call on; the individual drawing
// methods ignore it.
void TMd2::SetStyle(bool useGlCommands, bool interpolate)
{
    gUseGlCommands = useGlCommands;
    gInterpolate = interpolate;
}

// In the two styles without interpolation nextFrame and t are not used, so nextFrame need not be a
// valid frame there.
void TMd2::Render(IMd2Mesh *mesh, int frame, int nextFrame, float t)
{
    if (gUseGlCommands && gInterpolate)
        RenderWithGLCommandsInterpolated(mesh, frame, nextFrame, t);
    else if (gUseGlCommands)
        RenderWithGLCommands(mesh, frame);
    else if (gInterpolate)
        RenderInterpolated(mesh, frame, nextFrame, t);
    else
        Render(mesh, frame);
}

// Sends positions and texture coordinates but no normals, so OpenGL's current normal stays in
// effect. An invalid frame is asserted, and a run that continues draws nothing.
void TMd2::Render(IMd2Mesh *mesh, int frame)
{
    QOR_ASSERT(FrameValid(mesh, frame));
    if (!FrameValid(mesh, frame))
        return;
    const IMd2MeshVertex *v = mesh->pFrames[frame].pVertices;
    DrawTriangles(mesh, [v](int i) { glVertex3fv(v[i].position); });
}

// Unlike the single-frame triangle path, this one sends a normal with each corner, through
// SendBlended. Both frames must be valid, even at t = 0.
void TMd2::RenderInterpolated(IMd2Mesh *mesh, int frame, int nextFrame, float t)
{
    QOR_ASSERT(FrameValid(mesh, frame) && FrameValid(mesh, nextFrame));
    if (!FrameValid(mesh, frame) || !FrameValid(mesh, nextFrame))
        return;
    const IMd2MeshVertex *a = mesh->pFrames[frame].pVertices;
    const IMd2MeshVertex *b = mesh->pFrames[nextFrame].pVertices;
    DrawTriangles(mesh, [a, b, t](int i) { SendBlended(a[i], b[i], t); });
}

void TMd2::RenderWithGLCommands(IMd2Mesh *mesh, int frame)
{
    QOR_ASSERT(FrameValid(mesh, frame));
    // A model without a command list is legal and draws nothing here, without an assertion.
    if (!FrameValid(mesh, frame) || !mesh->pGlCommands)
        return;
    const IMd2MeshVertex *v = mesh->pFrames[frame].pVertices;
    DrawCommands(mesh, [v](int i) {
        SendConvertedNormal(v[i].normal);
        glVertex3fv(v[i].position);
    });
}

void TMd2::RenderWithGLCommandsInterpolated(IMd2Mesh *mesh, int frame, int nextFrame, float t)
{
    QOR_ASSERT(FrameValid(mesh, frame) && FrameValid(mesh, nextFrame));
    if (!FrameValid(mesh, frame) || !FrameValid(mesh, nextFrame) || !mesh->pGlCommands)
        return;
    // One command list serves all frames: vertex i is the same point of the model in each, so
    // blending a[i] with b[i] needs no matching.
    const IMd2MeshVertex *a = mesh->pFrames[frame].pVertices;
    const IMd2MeshVertex *b = mesh->pFrames[nextFrame].pVertices;
    DrawCommands(mesh, [a, b, t](int i) { SendBlended(a[i], b[i], t); });
}

// Returns the cross product (B - A) x (C - A) without scaling it. For A = (0, 0, 0), B = (1, 0, 0)
// and C = (0, 1, 0) that is (0, 0, 1). Its length is twice the area of the triangle. Neither the
// frame number nor the indices are checked here.
void TMd2::MakeFacetNormal(IMd2Mesh *mesh, IMd2MeshTriangle *triangle, int frame, float *out)
{
    const IMd2MeshVertex *v = mesh->pFrames[frame].pVertices;
    const float *A = v[triangle->vertexIndices[0]].position;
    const float *B = v[triangle->vertexIndices[1]].position;
    const float *C = v[triangle->vertexIndices[2]].position;
    const float a[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const float b[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void TMd2::Normalize(float *v)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is, which avoids dividing by zero.
    if (len != 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// Replaces the table normals of all frames with smooth ones computed from the triangles. Clearing
// the sums first makes a second call give the same result.
void TMd2::GenerateLightNormals(IMd2Mesh *mesh)
{
    if (!mesh)
        return;
    for (int f = 0; f < mesh->numFrames; ++f) {
        IMd2MeshVertex *v = mesh->pFrames[f].pVertices;
        for (int i = 0; i < mesh->numVertices; ++i)
            v[i].normal[0] = v[i].normal[1] = v[i].normal[2] = 0.0f;
        for (int i = 0; i < mesh->numTriangles; ++i) {
            IMd2MeshTriangle *tri = &mesh->pTriangles[i];
            float n[3];
            // The facet normal is added at its full length, so large triangles weigh more in a
            // shared vertex than small ones.
            MakeFacetNormal(mesh, tri, f, n);
            // Stored in file order so that the drawn normal (a, c, -b) is the sum of -n.
            for (int k = 0; k < 3; ++k) {
                // For n = (0, 0, 1) this adds (0, 1, 0), which SendConvertedNormal sends as (0, 0,
                // -1).
                float *dst = v[tri->vertexIndices[k]].normal;
                dst[0] += -n[0];
                dst[1] += n[2];
                dst[2] += -n[1];
            }
        }
        // A vertex that no triangle uses still has a zero sum and keeps a zero normal.
        for (int i = 0; i < mesh->numVertices; ++i)
            Normalize(v[i].normal);
    }
}

// Measures frame 0 alone, so other poses may reach outside the box.
void TMd2::GetBoundingBox(IMd2Mesh *mesh, float *out)
{
    QOR_ASSERT(mesh != nullptr && out != nullptr);
    if (!mesh || !out)
        return;
    // The starting bounds are inverted so that the first vertex replaces both. Without frames or
    // vertices they are returned as they stand, with each minimum above its maximum.
    float lo[3] = {999999.0f, 999999.0f, 999999.0f};
    float hi[3] = {-999999.0f, -999999.0f, -999999.0f};
    if (mesh->numFrames > 0) {
        const IMd2MeshVertex *v = mesh->pFrames[0].pVertices;
        for (int i = 0; i < mesh->numVertices; ++i)
            for (int k = 0; k < 3; ++k) {
                // Both bounds every time: with "else" the first vertex could never set a maximum.
                lo[k] = std::min(lo[k], v[i].position[k]);
                hi[k] = std::max(hi[k], v[i].position[k]);
            }
    }
    for (int k = 0; k < 3; ++k) {
        // The order is min x, max x, min y, max y, min z, max z, in the turned axes.
        out[2 * k] = lo[k];
        out[2 * k + 1] = hi[k];
    }
}

// Uses the same boundary rule as FindRun, so the indices from 0 to the result minus 1 are exactly
// those FindRun accepts. The two have to change together.
int TMd2::GetAnimationCount(IMd2Mesh *mesh)
{
    if (!mesh)
        return 0;
    int runs = 0;
    for (int f = 0; f < mesh->numFrames; ++f)
        if (f == 0 || !SameBase(mesh->pFrames[f].name, mesh->pFrames[f - 1].name))
            ++runs;
    return runs;
}

const char *TMd2::GetAnimationName(IMd2Mesh *mesh, int index)
{
    int first = 0, last = 0;
    if (!FindRun(mesh, index, &first, &last))
        return nullptr;
    const char *name = mesh->pFrames[first].name;
    // Loading made sure that the 16-byte name contains a terminator, so n is at most 15 and the
    // copy fits the buffer together with its own zero.
    const size_t n = BaseLength(name);
    std::memcpy(gAnimationName, name, n);
    gAnimationName[n] = '\0';
    return gAnimationName;
}

void TMd2::GetAnimationFrames(IMd2Mesh *mesh, int index, int *first, int *last)
{
    QOR_ASSERT(first != nullptr && last != nullptr);
    if (!first || !last)
        return;
    int a = 0, b = 0;
    // An unknown index yields 0 and 0, which looks the same as a run made of frame 0 alone.
    // Callers that need to tell them apart can compare the index with GetAnimationCount.
    if (!FindRun(mesh, index, &a, &b))
        a = b = 0;
    *first = a;
    *last = b;
}

void TMd2::PrintModelInfo(IMd2Mesh *mesh)
{
    QOR_ASSERT(mesh != nullptr);
    if (!mesh)
        return;
    std::printf("magic:\t\t%d\n", mesh->magic);
    std::printf("version:\t\t%d\n", mesh->version);
    std::printf("skinWidth:\t\t%d\n", mesh->skinWidth);
    std::printf("skinHeight:\t\t%d\n", mesh->skinHeight);
    std::printf("frameSize:\t\t%d\n", mesh->frameSize);
    std::printf("numSkins:\t\t%d\n", mesh->numSkins);
    std::printf("numVertices:\t\t%d\n", mesh->numVertices);
    std::printf("numTexCoords:\t\t%d\n", mesh->numTexCoords);
    std::printf("numTriangles:\t\t%d\n", mesh->numTriangles);
    std::printf("numGlCommands:\t\t%d\n", mesh->numGlCommands);
    std::printf("numFrames:\t\t%d\n", mesh->numFrames);
    std::printf("offsetSkins:\t\t%d\n", mesh->offsetSkins);
    std::printf("offsetTexCoords:\t%d\n", mesh->offsetTexCoords);
    std::printf("offsetTriangles:\t%d\n", mesh->offsetTriangles);
    std::printf("offsetFrames:\t\t%d\n", mesh->offsetFrames);
    std::printf("offsetGlCommands:\t%d\n", mesh->offsetGlCommands);
    std::printf("offsetEnd:\t\t%d\n", mesh->offsetEnd);
    // Frame names follow on one line, separated by spaces and with no newline at the end.
    for (int f = 0; f < mesh->numFrames; ++f)
        std::printf("%s ", mesh->pFrames[f].name);
}
