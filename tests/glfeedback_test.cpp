/*
 * Draws a small scene through RecordFeedback and checks the returned records: extremes over the
 * quad's vertices, then the marker and point counted from the end of the list.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "glfeedback.h"
#include "testsupport.h"

class Feedback : public GLTest {};

// A known quad, a marker and a point under a pixel-exact projection come back in order with
// their window positions, colours and texture coordinates.
TEST_F(Feedback, RecordsPrimitivesInWindowCoordinates)
{
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit equals one pixel of the 800 x 600 viewport, so x = 100 becomes -0.75 after
    // projection and lands at window x 100 again.
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const auto prims = RecordFeedback([] {
        glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0); glVertex2f(100, 100);
        glTexCoord2f(1, 0); glVertex2f(300, 100);
        glTexCoord2f(1, 1); glVertex2f(300, 200);
        glTexCoord2f(0, 1); glVertex2f(100, 200);
        glEnd();
        glPassThrough(7.0f);
        glBegin(GL_POINTS);
        glVertex2f(400, 500);
        glEnd();
    });
    // Stops here on a shorter list, since the marker is read at size() - 2.
    ASSERT_GE(prims.size(), 3u);
    const auto polys = OnlyPolygons(prims);
    ASSERT_FALSE(polys.empty());
    // Extremes hold however many polygons the quad arrives as and whichever vertex comes first.
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f, maxs = 0;
    for (const auto &p : polys)
        for (const auto &v : p.v) {
            minx = std::min(minx, v.x); maxx = std::max(maxx, v.x);
            miny = std::min(miny, v.y); maxy = std::max(maxy, v.y);
            maxs = std::max(maxs, v.s);
            EXPECT_NEAR(v.g, 0.5f, 1e-3f);
        }
    EXPECT_NEAR(minx, 100, 1e-3); EXPECT_NEAR(maxx, 300, 1e-3);
    EXPECT_NEAR(miny, 100, 1e-3); EXPECT_NEAR(maxy, 200, 1e-3);
    EXPECT_NEAR(maxs, 1.0f, 1e-5f);
    const auto &marker = prims[prims.size() - 2];
    EXPECT_EQ(marker.token, static_cast<GLenum>(GL_PASS_THROUGH_TOKEN));
    EXPECT_EQ(marker.marker, 7.0f);
    const auto &point = prims.back();
    ASSERT_EQ(point.token, static_cast<GLenum>(GL_POINT_TOKEN));
    // Must stop the test on failure, as v[0] is read next.
    ASSERT_EQ(point.v.size(), 1u);
    EXPECT_NEAR(point.v[0].x, 400, 1e-3); EXPECT_NEAR(point.v[0].y, 500, 1e-3);
}
