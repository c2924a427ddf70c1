// The text mesh reader: two passes (count, then store) with a plain report of the first
// thing in the file that does not follow the format.
#include "scene_sphere.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Largest mesh we accept; keeps index arithmetic inside int.
constexpr long long MAX_MESH_ITEMS = INT_MAX / 4;

// Its own test rather than isspace, which needs an unsigned char value and follows the locale; a
// byte above 0x7f is part of a field here.
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Walks the whitespace-separated fields of a text file, counting lines for error reports.
class TokenReader
{
  public:
    // Keeps pointers into text and copies nothing, so the string must outlive the reader and stay
    // unchanged while it is in use.
    explicit TokenReader(const std::string &text) : m_P(text.data()), m_End(text.data() + text.size()) {}

    // Skips white space; true when the end of the text has been reached.
    bool AtEnd()
    {
        while (m_P < m_End && IsSpace(*m_P)) {
            // The only place that counts lines. A token cannot contain a newline, so each one is
            // passed here exactly once.
            if (*m_P == '\n')
                ++m_Line;
            ++m_P;
        }
        return m_P >= m_End;
    }

    bool Next(std::string *token)
    {
        // AtEnd also does the skipping, so start lands on a non-space character and a returned
        // token is never empty.
        if (AtEnd())
            return false;
        const char *start = m_P;
        while (m_P < m_End && !IsSpace(*m_P))
            ++m_P;
        token->assign(start, m_P);
        return true;
    }

    // Line of the token read last: the newline behind it is not passed until the next AtEnd or
    // Next, so an error names the line of the bad field.
    int Line() const { return m_Line; }

  private:
    const char *m_P;
    const char *m_End;
    int m_Line = 1;
};

// A field of the file as an error line may show it: printable characters as they are, any other
// byte as \xNN, and a long field cut short, so a damaged file cannot write to the terminal.
std::string Shown(const std::string &field)
{
    // Counts bytes of the field, not of the output: 40 escaped bytes give 160 characters, plus the
    // dots.
    constexpr size_t MAX_SHOWN = 40;
    std::string out;
    for (size_t i = 0; i < field.size() && i < MAX_SHOWN; ++i) {
        // Through unsigned char, because a negative char would reach %02x as a large int: byte
        // 0xe9 must print as \xe9, not \xffffffe9.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // The backslash is escaped as well, so a \x in the output can only be an escape made here.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (field.size() > MAX_SHOWN)
        out += "...";
    return out;
}

// Accepts a token only when strtoll consumes all of it: "12x" stops at the x and fails. The int
// range is checked although the result is long long, so later sums of counts cannot overflow.
bool ParseInt(const std::string &token, long long *value)
{
    if (token.empty())
        return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it; an older error would otherwise reject a
    // good number.
    errno = 0;
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (end != token.c_str() + token.size() || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    *value = v;
    return true;
}

// Needs no errno check: an overflowing number comes back infinite and fails isfinite, as do the
// spellings "inf" and "nan", while one too small becomes zero or nearly so and is accepted.
bool ParseFloat(const std::string &token, float *value)
{
    if (token.empty())
        return false;
    char *end = nullptr;
    const float v = std::strtof(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Returns false only when fopen fails, with errno still set for the caller's message. The text is
// cleared first, so the same string can serve both passes.
bool ReadFile(const char *fileName, std::string *text)
{
    FILE *f = std::fopen(fileName, "r");
    if (!f)
        return false;
    char buffer[65536];
    size_t n;
    text->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    std::fclose(f);
    return true;
}

// One pass over the mesh text. Without a target it only counts (and checks everything);
// with one it stores into buffers sized by the counting pass.
bool ParseMesh(const std::string &text, const char *fileName, ISphereMesh *target, long long *vertexTotal,
               long long *triangleTotal, std::string *error)
{
    TokenReader in(text);
    std::string token, name;
    long long vertexBase = 0, triangles = 0;
    int object = 0;

    // Returns false so that a caller can report and leave in one statement; the line number is
    // taken at the moment of the call.
    auto fail = [&](const std::string &what) {
        *error = std::string("mesh file '") + fileName + "': line " + std::to_string(in.Line()) + ": " + what;
        return false;
    };
    auto where = [&]() { return "object " + std::to_string(object + 1) + " ('" + Shown(name) + "')"; };
    auto readInt = [&](const char *what, long long *v) {
        if (!in.Next(&token))
            return fail("the file ends inside " + where() + " where " + what + " was expected");
        if (!ParseInt(token, v))
            return fail("'" + Shown(token) + "' in " + where() + " is not " + what);
        return true;
    };

    // AtEnd has just found a character, so the Next for the name cannot fail and its result is not
    // checked.
    while (!in.AtEnd()) {
        in.Next(&name);
        long long v = 0, f = 0;
        if (!readInt("a vertex count", &v) || !readInt("a face count", &f))
            return false;
        if (v < 0 || f < 0)
            return fail(where() + " has a negative count");
        // Checked before any vertex is stored. With the total at most INT_MAX / 4, the largest
        // coordinate index, three per vertex, still fits an int.
        if (vertexBase + v > MAX_MESH_ITEMS)
            return fail(where() + " makes the mesh too large");

        for (long long i = 0; i < v; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                float x = 0.0f;
                if (!in.Next(&token))
                    return fail("the file ends inside " + where() + " after " + std::to_string(i) + " of " +
                                std::to_string(v) + " vertices");
                if (!ParseFloat(token, &x))
                    return fail("'" + Shown(token) + "' in vertex " + std::to_string(i) + " of " + where() +
                                " is not a finite number");
                if (target) {
                    // The buffers have the size the first pass counted, and the file is read anew
                    // for the second; a file that grew in between is stopped here, before the
                    // write.
                    if (vertexBase + i >= target->vertexCount)
                        return fail("the file changed while it was read");
                    target->positions[(vertexBase + i) * 3 + axis] = x;
                }
            }
        }

        // Every object after the first carries one more face line than its header says.
        const long long faceLines = object == 0 ? f : f + 1;
        for (long long i = 0; i < faceLines; ++i) {
            // All four start at zero because the tri table below also reads idx[3] when a face has
            // three corners.
            long long ignored = 0, corners = 0, idx[4] = {0, 0, 0, 0};
            if (!readInt("a face line", &ignored) || !readInt("a corner count", &corners))
                return false;
            const int n = corners == 4 ? 4 : 3;
            for (int k = 0; k < n; ++k) {
                if (!readInt("a vertex index", &idx[k]))
                    return false;
                // Indices in the file count from 0 within their own object, so the limit is this
                // object's v, not the running total.
                if (idx[k] < 0 || idx[k] >= v)
                    return fail("face " + std::to_string(i) + " of " + where() + " uses vertex " +
                                std::to_string(idx[k]) + ", but the object has " + std::to_string(v) +
                                " vertices");
            }
            // A quad is cut along the diagonal from its first to its third corner, keeping the
            // winding: 0 1 2 3 becomes 0 1 2 and 2 3 0.
            const long long tri[2][3] = {{idx[0], idx[1], idx[2]}, {idx[2], idx[3], idx[0]}};
            for (int t = 0; t < (n == 4 ? 2 : 1); ++t) {
                if (triangles + 1 > MAX_MESH_ITEMS)
                    return fail(where() + " makes the mesh too large");
                if (target) {
                    if (triangles >= target->triangleCount)
                        return fail("the file changed while it was read");
                    // Turns the object's index into one for the whole mesh: with 8 vertices in
                    // earlier objects, index 2 is stored as 10.
                    for (int k = 0; k < 3; ++k)
                        target->triangles[triangles * 3 + k] = static_cast<int>(vertexBase + tri[t][k]);
                }
                ++triangles;
            }
        }
        // Moves on only after the faces, which still need the base of their own object.
        vertexBase += v;
        ++object;
    }
    if (object == 0)
        return fail("the file holds no mesh object");
    *vertexTotal = vertexBase;
    *triangleTotal = triangles;
    return true;
}

} // namespace

// The caller's mesh is emptied first and filled only by the final move, so after any failure it is
// empty, never half read.
bool ReadTextMesh(const char *fileName, ISphereMesh *mesh, std::string *error)
{
    *mesh = ISphereMesh();
    std::string text;
    if (!ReadFile(fileName, &text)) {
        *error = std::string("mesh file '") + fileName + "' cannot be opened: " + std::strerror(errno);
        return false;
    }
    long long vertices = 0, triangles = 0;
    if (!ParseMesh(text, fileName, nullptr, &vertices, &triangles, error))
        return false;

    ISphereMesh read;
    read.vertexCount = static_cast<int>(vertices);
    read.triangleCount = static_cast<int>(triangles);
    read.triangles.assign(static_cast<size_t>(triangles) * 3, 0);
    read.positions.assign(static_cast<size_t>(vertices) * 3, 0.0f);
    read.normalSums.assign(static_cast<size_t>(vertices) * 3, 0.0f);
    read.texCoords.assign(static_cast<size_t>(vertices), IVector2D{0.0f, 0.0f});

    // Second pass over a freshly opened file stores what the first one counted.
    if (!ReadFile(fileName, &text)) {
        *error = std::string("mesh file '") + fileName + "' cannot be opened again: " + std::strerror(errno);
        return false;
    }
    long long vertices2 = 0, triangles2 = 0;
    if (!ParseMesh(text, fileName, &read, &vertices2, &triangles2, error))
        return false;
    // Catches a file that shrank; one that grew has already failed inside ParseMesh.
    if (vertices2 != vertices || triangles2 != triangles) {
        *error = std::string("mesh file '") + fileName + "': the file changed while it was read";
        return false;
    }
    read.basePositions = read.positions;
    *mesh = std::move(read);
    return true;
}
