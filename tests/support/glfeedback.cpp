/*
 * Turns the flat float stream of GL's feedback mode into primitives, and measures the polygons
 * among them. RecordFeedback walks the stream token by token, and its result feeds OnlyPolygons or
 * PolygonArea. A GL context must be current.
 */
#include "glfeedback.h"

#include <gtest/gtest.h>

namespace
{

// GL_4D_COLOR_TEXTURE: x y z w, r g b a, s t p q per vertex.
constexpr int VERTEX_FLOATS = 12;

FeedbackVertex ReadVertex(const GLfloat *f)
{
    return FeedbackVertex{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]};
}

} // namespace

std::vector<FeedbackPrimitive> RecordFeedback(const std::function<void()> &draw, std::size_t capacity)
{
    std::vector<GLfloat> buf(capacity);
    // GL needs the buffer set before feedback mode is entered.
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_4D_COLOR_TEXTURE, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode yields the number of floats written, or a negative value on overflow.
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<FeedbackPrimitive> out;
    if (n < 0) {
        ADD_FAILURE() << "feedback buffer of " << capacity << " floats overflowed";
        return out;
    }
    // Moves i past the vertices it reads, leaving it on the next token; stops early rather than
    // read a vertex that would run past n.
    const auto take = [&](GLint &i, int count, GLenum token) {
        FeedbackPrimitive p{token, {}};
        for (int c = 0; c < count && i + VERTEX_FLOATS <= n; ++c, i += VERTEX_FLOATS)
            p.v.push_back(ReadVertex(&buf[i]));
        out.push_back(std::move(p));
    };
    for (GLint i = 0; i < n;) {
        const GLenum token = static_cast<GLenum>(buf[i++]);
        switch (token) {
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            take(i, 1, token);
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            take(i, 2, token);
            break;
        case GL_POLYGON_TOKEN: {
            // The vertex count follows the token, so a quad takes 2 + 4 * 12 = 50 floats.
            const int count = static_cast<int>(buf[i++]);
            take(i, count, token);
            break;
        }
        case GL_PASS_THROUGH_TOKEN: {
            FeedbackPrimitive p{token, {}};
            p.marker = buf[i++];
            out.push_back(std::move(p));
            break;
        }
        default:
            // The length of an unknown record can't be told, so the next token can't be found and
            // parsing ends with the primitives read so far.
            ADD_FAILURE() << "unknown feedback token " << token << " at " << i - 1;
            return out;
        }
    }
    return out;
}

std::vector<FeedbackPrimitive> OnlyPolygons(const std::vector<FeedbackPrimitive> &prims)
{
    std::vector<FeedbackPrimitive> out;
    for (const FeedbackPrimitive &p : prims)
        if (p.token == GL_POLYGON_TOKEN)
            out.push_back(p);
    return out;
}

double PolygonArea(const std::vector<FeedbackPrimitive> &prims)
{
    double total = 0;
    for (const FeedbackPrimitive &p : prims) {
        if (p.token != GL_POLYGON_TOKEN)
            continue;
        // Shoelace formula, with the modulo closing the outline. Corners (0,0), (4,0), (4,3),
        // (0,3) add 0 + 6 + 6 + 0 = 12; in clockwise order they give -12.
        for (std::size_t i = 0; i < p.v.size(); ++i) {
            const FeedbackVertex &u = p.v[i], &v = p.v[(i + 1) % p.v.size()];
            total += 0.5 * (double(u.x) * v.y - double(v.x) * u.y);
        }
    }
    return total;
}
