/*
 * Turns a mesh with vertex-animation frames into the bytes of an MD2 file and puts them on disk.
 * Encoding first validates the model, because the later steps index its arrays without checks. It
 * then builds the strip and fan commands once, since they hold vertex indices that serve every
 * frame, and lays out the sections in the order their offsets are computed. Each frame is
 * quantised within its own bounding box and gets its own normals. An empty byte vector is the
 * signal for failure, and writing stops on it before a file is opened.
 */
#include "md2writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tmd2.h"

namespace
{

constexpr int32_t MD2_VERSION = 8;
// Seventeen 32-bit words, the number EncodeMd2 writes before the skins; the first section offset
// depends on it.
constexpr int HEADER_BYTES = 68;

// Both indices must match for two corners to be equal, so a strip or fan stops at a texture seam
// even where the vertices are shared.
struct Corner {
    int vertex, texCoord;
    bool operator==(const Corner &o) const { return vertex == o.vertex && texCoord == o.texCoord; }
};

// Wraps k, so callers can ask for corner r + 2 or k + 2 directly: k = 4 gives corner 1.
Corner CornerOf(const Md2Triangle &tri, int k)
{
    return {tri.vertex[k % 3], tri.texCoord[k % 3]};
}

// One possible strip or fan. Corners are in drawing order, and n corners cover n - 2 triangles.
struct Candidate {
    std::vector<Corner> corners;
    std::vector<int> triangles;
    bool fan = false;
};

// The first triangle after start holding the directed edge a -> b; -1 if none.
// On success *third is the corner that follows b in that triangle.
int FindEdge(const Md2Model &m, int start, const Corner &a, const Corner &b, int *at, Corner *third)
{
    // The search starts after start because BuildMd2GlCommands goes upwards and has already used
    // the earlier triangles. The first match is returned even if it is used; Grow then ends the
    // run instead of looking for another.
    for (int j = start + 1; j < static_cast<int>(m.triangles.size()); ++j)
        for (int k = 0; k < 3; ++k)
            if (CornerOf(m.triangles[j], k) == a && CornerOf(m.triangles[j], k + 1) == b) {
                *at = j;
                *third = CornerOf(m.triangles[j], k + 2);
                return j;
            }
    return -1;
}

// Grows a fan or a strip from triangle start, first corner rotated by r.
Candidate Grow(const Md2Model &m, const std::vector<char> &used, int start, int r, bool fan)
{
    Candidate c;
    c.fan = fan;
    const Md2Triangle &tri = m.triangles[start];
    c.corners = {CornerOf(tri, r), CornerOf(tri, r + 1), CornerOf(tri, r + 2)};
    c.triangles = {start};
    for (;;) {
        const size_t n = c.corners.size();
        Corner a, b;
        // Neighbours with the same winding cross their shared edge in opposite directions. A fan
        // that begins v0, v1, v2 has the edge v2 -> v0, so its next triangle must hold v0 -> v2.
        if (fan) {
            a = c.corners[0];
            b = c.corners[n - 1];
        } else if ((n - 2) % 2 == 0) { // next strip triangle is even: (v[n-2], v[n-1], new)
            a = c.corners[n - 2];
            b = c.corners[n - 1];
        } else { // odd: (v[n-1], v[n-2], new)
            // With three corners the first triangle holds v1 -> v2, so the second must hold v2 ->
            // v1. The swap on every other step keeps the winding consistent along the strip.
            a = c.corners[n - 1];
            b = c.corners[n - 2];
        }
        int j = -1;
        Corner third{};
        if (FindEdge(m, start, a, b, &j, &third) < 0)
            break;
        // The used flags are set only once a candidate has won, so triangles taken during this
        // growth have to be looked up in the candidate itself. This also guarantees that the loop
        // ends.
        if (used[j] || std::find(c.triangles.begin(), c.triangles.end(), j) != c.triangles.end())
            break;
        c.corners.push_back(third);
        c.triangles.push_back(j);
    }
    return c;
}

int32_t FloatWord(float f)
{
    // Copies the bit pattern, not the value: 1.0f becomes 0x3f800000. The command list mixes
    // floats and integers in one array of words.
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    // Lowest byte first, whatever the byte order of the machine.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void PutFloat(std::vector<uint8_t> &out, float f)
{
    Put32(out, static_cast<uint32_t>(FloatWord(f)));
}

void Put16(std::vector<uint8_t> &out, int v)
{
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

bool Check(bool ok, const char *what, std::string *error)
{
    // Keeps the first message only, so the caller learns the original cause. A null error is
    // allowed.
    if (!ok && error && error->empty())
        *error = what;
    return ok;
}

bool ModelValid(const Md2Model &m, std::string *error)
{
    // Frame 0 sets the vertex count that the other frames must match; the guard avoids reading it
    // when there are no frames.
    const int nv = m.frames.empty() ? 0 : static_cast<int>(m.frames[0].positions.size());
    bool ok = Check(!m.frames.empty(), "a model needs at least one frame", error);
    ok = ok && Check(nv <= MD2_WRITER_MAX_VERTICES, "more than 2048 vertices", error);
    ok = ok && Check(m.triangles.size() <= MD2_WRITER_MAX_TRIANGLES, "more than 4096 triangles", error);
    ok = ok && Check(m.frames.size() <= MD2_WRITER_MAX_FRAMES, "more than 512 frames", error);
    ok = ok && Check(m.texCoords.size() <= 32767, "more than 32767 texture coordinates", error);
    ok = ok && Check(m.skinWidth > 0 && m.skinHeight > 0, "the skin size must be positive", error);
    // A name stays at least one byte shorter than its field, so the zero-filled copy in EncodeMd2
    // always ends in a zero.
    for (const std::string &s : m.skins)
        ok = ok && Check(s.size() < 64, "a skin name is longer than 63 characters", error);
    for (const Md2Frame &f : m.frames) {
        ok = ok && Check(f.name.size() < 16, "a frame name is longer than 15 characters", error);
        ok = ok && Check(static_cast<int>(f.positions.size()) == nv, "frames differ in vertex count", error);
        for (const Md2Point &p : f.positions)
            ok = ok && Check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z),
                             "a position is not a finite number", error);
    }
    for (const Md2Triangle &t : m.triangles)
        for (int k = 0; k < 3; ++k) {
            ok =
                ok && Check(t.vertex[k] >= 0 && t.vertex[k] < nv, "a triangle names a missing vertex", error);
            ok = ok && Check(t.texCoord[k] >= 0 && t.texCoord[k] < static_cast<int>(m.texCoords.size()),
                             "a triangle names a missing texture coordinate", error);
        }
    return ok;
}

} // namespace

// Picks the table direction with the largest dot product. The input need not have unit length,
// since scaling it scales each product alike and leaves the winner unchanged.
int NearestMd2Normal(float x, float y, float z)
{
    // A zero vector would give 0 for each entry and so select index 0; it gets a fixed index
    // instead. Vertices without a usable face arrive here this way.
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        return 5;
    int best = 0;
    float bestDot = -1e30f;
    for (int i = 0; i < MD2_NUM_NORMALS; ++i) {
        const float d = x * gMd2Normals[i][0] + y * gMd2Normals[i][1] + z * gMd2Normals[i][2];
        // The strict comparison keeps the lowest index on a tie.
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

// Averages the directions of the faces around each vertex in one frame. The model must have passed
// ModelValid, and frame must be a valid index.
std::vector<uint8_t> Md2VertexNormals(const Md2Model &model, int frame)
{
    const std::vector<Md2Point> &p = model.frames[frame].positions;
    std::vector<double> sum(p.size() * 3, 0.0);
    for (const Md2Triangle &t : model.triangles) {
        // Clockwise from outside, so (v0 - v1) x (v2 - v1) points outward.
        const Md2Point &a = p[t.vertex[0]], &b = p[t.vertex[1]], &c = p[t.vertex[2]];
        const double u[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
        const double v[3] = {c.x - b.x, c.y - b.y, c.z - b.z};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle with no area has no direction, and dividing by its length would spoil the
        // sums of its three vertices.
        if (len == 0.0)
            continue;
        // Dividing by the length makes a small face count as much as a large one.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                sum[3 * t.vertex[k] + i] += n[i] / len;
    }
    std::vector<uint8_t> out(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        out[i] = static_cast<uint8_t>(NearestMd2Normal(static_cast<float>(sum[3 * i]),
                                                       static_cast<float>(sum[3 * i + 1]),
                                                       static_cast<float>(sum[3 * i + 2])));
    return out;
}

// Greedy: each triangle not yet drawn starts a run, and the longest of six attempts is kept. Every
// triangle ends up in exactly one run. Two triangles forming a fan of four corners give 1 + 4 * 3
// words and the final 0, 14 in total.
std::vector<int32_t> BuildMd2GlCommands(const Md2Model &model)
{
    std::vector<int32_t> cmds;
    std::vector<char> used(model.triangles.size(), 0);
    for (int i = 0; i < static_cast<int>(model.triangles.size()); ++i) {
        if (used[i])
            continue;
        Candidate best;
        // The starting corner decides which edge a run can grow across, so each rotation is tried
        // both ways.
        for (int r = 0; r < 3; ++r)
            for (bool fan : {true, false}) {
                Candidate c = Grow(model, used, i, r, fan);
                // On equal length the earlier attempt stays, so a lone triangle is written as a
                // fan with count -3.
                if (c.corners.size() > best.corners.size())
                    best = std::move(c);
            }
        for (int t : best.triangles)
            used[t] = 1;
        const int32_t n = static_cast<int32_t>(best.corners.size());
        // The sign tells the reader the kind of run: negative for a fan, positive for a strip.
        // That leaves 0 free to end the list.
        cmds.push_back(best.fan ? -n : n);
        for (const Corner &c : best.corners) {
            const Md2TexCoord &tc = model.texCoords[c.texCoord];
            // Sample at texel centres, as the triangle path's s / width does not.
            cmds.push_back(FloatWord((tc.s + 0.5f) / model.skinWidth));
            cmds.push_back(FloatWord((tc.t + 0.5f) / model.skinHeight));
            cmds.push_back(c.vertex);
        }
    }
    cmds.push_back(0);
    return cmds;
}

std::vector<uint8_t> EncodeMd2(const Md2Model &model, std::string *error)
{
    // Check writes only into an empty string, so an old message would hide the new one.
    if (error)
        error->clear();
    if (!ModelValid(model, error))
        return {};
    const int nv = static_cast<int>(model.frames[0].positions.size());
    const std::vector<int32_t> cmds = BuildMd2GlCommands(model);
    const int32_t numSkins = static_cast<int32_t>(model.skins.size());
    const int32_t numSt = static_cast<int32_t>(model.texCoords.size());
    const int32_t numTris = static_cast<int32_t>(model.triangles.size());
    const int32_t numFrames = static_cast<int32_t>(model.frames.size());
    // 12 bytes of scale, 12 of translation and 16 of name, then three position bytes and a normal
    // index per vertex.
    const int32_t frameSize = 40 + 4 * nv;
    // For one skin, four texture coordinates, two triangles and one frame of four vertices, the
    // offsets are 68, 132, 148 and 172; the commands start at 228, and 14 words of them end the
    // file at 284. The writes below must keep this order and these sizes.
    const int32_t ofsSkins = HEADER_BYTES;
    const int32_t ofsSt = ofsSkins + 64 * numSkins;
    const int32_t ofsTris = ofsSt + 4 * numSt;
    const int32_t ofsFrames = ofsTris + 12 * numTris;
    const int32_t ofsGl = ofsFrames + frameSize * numFrames;
    const int32_t ofsEnd = ofsGl + 4 * static_cast<int32_t>(cmds.size());

    std::vector<uint8_t> out;
    out.reserve(ofsEnd);
    for (int32_t v :
         {MD2_MAGIC, MD2_VERSION, model.skinWidth, model.skinHeight, frameSize, numSkins, nv, numSt, numTris,
          static_cast<int32_t>(cmds.size()), numFrames, ofsSkins, ofsSt, ofsTris, ofsFrames, ofsGl, ofsEnd})
        Put32(out, static_cast<uint32_t>(v));
    for (const std::string &s : model.skins) {
        char name[64] = {};
        std::memcpy(name, s.data(), s.size());
        out.insert(out.end(), name, name + 64);
    }
    for (const Md2TexCoord &tc : model.texCoords) {
        Put16(out, tc.s);
        Put16(out, tc.t);
    }
    for (const Md2Triangle &t : model.triangles) {
        for (int k = 0; k < 3; ++k)
            Put16(out, t.vertex[k]);
        for (int k = 0; k < 3; ++k)
            Put16(out, t.texCoord[k]);
    }
    for (int f = 0; f < numFrames; ++f) {
        const std::vector<Md2Point> &p = model.frames[f].positions;
        // The box is taken per frame, so the 256 steps of an axis cover only that frame's extent.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const Md2Point &q : p) {
            const float c[3] = {q.x, q.y, q.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        float scale[3], translate[3];
        for (int k = 0; k < 3; ++k) {
            // Without vertices the bounds still hold their huge starting values, which must not
            // reach the file.
            if (nv == 0)
                lo[k] = hi[k] = 0.0f;
            translate[k] = lo[k];
            // A flat axis has no extent to divide; any scale with all bytes 0 decodes right.
            scale[k] = hi[k] > lo[k] ? (hi[k] - lo[k]) / 255.0f : 1.0f;
        }
        for (int k = 0; k < 3; ++k)
            PutFloat(out, scale[k]);
        for (int k = 0; k < 3; ++k)
            PutFloat(out, translate[k]);
        char name[16] = {};
        std::memcpy(name, model.frames[f].name.data(), model.frames[f].name.size());
        out.insert(out.end(), name, name + 16);
        const std::vector<uint8_t> normals = Md2VertexNormals(model, f);
        for (int i = 0; i < nv; ++i) {
            const float c[3] = {p[i].x, p[i].y, p[i].z};
            for (int k = 0; k < 3; ++k) {
                // With bounds -10 and 41 the scale is 0.2, so a coordinate of 0 is stored as 50
                // and decodes to 50 * 0.2 - 10 = 0. Rounding to the nearest step keeps the error
                // to about half a step.
                const float b = hi[k] > lo[k] ? std::round((c[k] - translate[k]) / scale[k]) : 0.0f;
                out.push_back(static_cast<uint8_t>(std::clamp(b, 0.0f, 255.0f)));
            }
            out.push_back(normals[i]);
        }
    }
    for (int32_t w : cmds)
        Put32(out, static_cast<uint32_t>(w));
    return out;
}

bool WriteMd2(const std::string &path, const Md2Model &model)
{
    std::string error;
    const std::vector<uint8_t> bytes = EncodeMd2(model, &error);
    if (bytes.empty()) {
        std::fprintf(stderr, "md2: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // Written beside the target and renamed, so a failure never leaves half a model behind.
    const std::string temp = path + ".part";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "md2: %s: cannot create the file\n", path.c_str());
        return false;
    }
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
    // The file is closed even after a short write.
    const bool closed = std::fclose(f) == 0;
    if (!wrote || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "md2: %s: cannot write the file\n", path.c_str());
        return false;
    }
    return true;
}
