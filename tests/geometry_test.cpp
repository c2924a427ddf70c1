/*
 * Checks planes, rays, Plücker lines, bounding boxes and bounding spheres against small numbers
 * that can be worked out by hand. Several operations come in two forms, one that fills a struct of
 * the caller and one that returns a new object for the caller to delete, and the tests compare
 * both. The fixture records assertion reports; a test states the reports it expects right after
 * the calls that cause them, because checking also clears the record. A replaced nothrow operator
 * new with a switch lets the last test make the creating forms run out of memory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "qorassert.h"
#include "taxisalignedboundingbox.h"
#include "tboundingbox.h"
#include "tboundingsphere.h"
#include "tfrustum.h"
#include "tplane.h"
#include "tpluecker.h"
#include "tray.h"

// Lets a test make the next nothrow allocations fail, so the creating forms meet a real null.
static bool gFailNothrowNew = false;

// This replaces the nothrow form for the whole program, so allocations in the engine come through
// here too. Plain new is not affected, which lets strings, vectors and the test framework go on
// working while the switch is set.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (gFailNothrowNew)
        return nullptr;
    // malloc may return null for size 0, which a caller would take for a failure, so at least one
    // byte is requested.
    return std::malloc(size ? size : 1);
}

namespace
{

// Every test sees the reports of its own calls and continues after each.
class Geometry : public ::testing::Test
{
  protected:
    // Resets the switch even when a test leaves early, so that the next test does not inherit
    // failing allocations.
    void TearDown() override { gFailNothrowNew = false; }
    // Expects exactly these reports since the last call, then forgets them.
    void ExpectReports(const std::vector<AssertReport> &want) { m_Asserts.Expect(want); }

  private:
    // The framework builds a new fixture object for each test, so reports do not carry over from
    // one to the next.
    AssertRecorder m_Asserts;
};

// Compares exactly, without a tolerance, so the inputs are chosen to give exact results. A zero of
// either sign is equal to 0, so the sign a cross product gives its zeros does not matter.
void ExpectVectorEq(const IVector3D &got, const IVector3D &want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

// The source files and conditions that the expected reports name. They follow the engine's
// assertions, so a change to a condition there has to be repeated here.
const char *const RAY_FILE = "src\\tray.cpp";
const char *const PLUECKER_FILE = "src\\tpluecker.cpp";
const char *const SPHERE_FILE = "src\\tboundingsphere.cpp";
const char *const RAY_DIRECTION = "(v2->x != 0.0f) || (v2->y != 0.0f) || (v2->z != 0.0f)";
const char *const RAY_POINTS = "(v1->x != v2->x) || (v1->y != v2->y) || (v1->z != v2->z)";

} // namespace

TEST_F(Geometry, PlaneNormalForm)
{
    TPlane plane;
    struct Case {
        IVector3D u, v, normal;
    };
    // The normal is u x v scaled to length 1. Swapping u and v turns it round, as the first two
    // cases show, and (0, 3, 0) x (0, 0, 7) = (21, 0, 0) becomes (1, 0, 0). Parallel vectors give
    // a zero product, which must stay zero instead of being divided by its length, and no report
    // is made for it.
    const Case cases[] = {
        {IVector3D(1, 0, 0), IVector3D(0, 1, 0), IVector3D(0, 0, 1)},
        {IVector3D(0, 1, 0), IVector3D(1, 0, 0), IVector3D(0, 0, -1)},
        {IVector3D(0, 3, 0), IVector3D(0, 0, 7), IVector3D(1, 0, 0)},
        {IVector3D(2, 0, 0), IVector3D(4, 0, 0), IVector3D(0, 0, 0)},
    };
    const IVector3D point(1, 2, 3);
    for (const Case &c : cases) {
        IPlane spanned;
        plane.Set(&spanned, &point, &c.u, &c.v);
        ExpectVectorEq(spanned.point, point);
        ExpectVectorEq(spanned.u, c.u);
        ExpectVectorEq(spanned.v, c.v);

        IPlaneHesse h;
        plane.Generate(&h, &spanned);
        ExpectVectorEq(h.normal, c.normal);
        ExpectVectorEq(h.point, point);

        // The creating form must agree with the filling one above; the caller owns the result.
        IPlaneHesse *made = plane.Generate(&spanned);
        ASSERT_NE(made, nullptr);
        ExpectVectorEq(made->normal, c.normal);
        ExpectVectorEq(made->point, point);
        delete made;
    }
    ExpectReports({});

    // The normal form keeps its normal as given.
    const IVector3D normal(0, 0, 5);
    IPlaneHesse h;
    // The normal form takes the normal first and the point second, while the spanned form takes
    // its point first. The length of 5 shows that nothing is scaled here, unlike in Generate.
    plane.Set(&h, &normal, &point);
    ExpectVectorEq(h.normal, normal);
    ExpectVectorEq(h.point, point);
    IPlaneHesse *madeHesse = plane.Set(&normal, &point);
    ASSERT_NE(madeHesse, nullptr);
    ExpectVectorEq(madeHesse->normal, normal);
    delete madeHesse;
    // The first argument is a vector and not a struct to fill, which selects the creating form
    // with point, u and v. The vectors are stored as they are.
    IPlane *madePlane = plane.Set(&point, &normal, &point);
    ASSERT_NE(madePlane, nullptr);
    ExpectVectorEq(madePlane->u, normal);
    ExpectVectorEq(madePlane->v, point);
    delete madePlane;
}

TEST_F(Geometry, RayFormsAndReports)
{
    TRay ray;
    const IVector3D from(1, 1, 1), to(4, 5, 1);
    IRay r;
    // The direction is to - from = (3, 4, 0). It keeps its length of 5 and is not normalised.
    ray.Create(&r, &from, &to);
    ExpectVectorEq(r.origin, from);
    ExpectVectorEq(r.direction, IVector3D(3, 4, 0));
    IRay *made = ray.Create(&from, &to);
    ASSERT_NE(made, nullptr);
    ExpectVectorEq(made->direction, IVector3D(3, 4, 0));
    delete made;

    // The square of 1e-30 is too small for a float and would become 0, so a zero test on the
    // squared length would wrongly report this direction. The condition looks at each component
    // instead.
    const IVector3D tiny(0, 0, 1e-30f);
    ray.Set(&r, &from, &tiny);
    ExpectVectorEq(r.direction, tiny);
    ExpectReports({});

    // Equal points: reported, and a continued run still stores the zero direction.
    r.direction = IVector3D(9, 9, 9);
    // The direction was filled with 9s just before, so reading zeros afterwards shows that the
    // call did write it.
    ray.Create(&r, &from, &from);
    ExpectReports({{RAY_POINTS, RAY_FILE}});
    ExpectVectorEq(r.origin, from);
    ExpectVectorEq(r.direction, IVector3D(0, 0, 0));
    // A report does not stop the creating form either: it still returns an object, which has to be
    // deleted.
    made = ray.Create(&from, &from);
    ExpectReports({{RAY_POINTS, RAY_FILE}});
    ASSERT_NE(made, nullptr);
    ExpectVectorEq(made->direction, IVector3D(0, 0, 0));
    delete made;

    const IVector3D zero(0, 0, 0);
    ray.Set(&r, &from, &zero);
    ExpectReports({{RAY_DIRECTION, RAY_FILE}});
    ExpectVectorEq(r.direction, zero);
    made = ray.Set(&to, &zero);
    ExpectReports({{RAY_DIRECTION, RAY_FILE}});
    ASSERT_NE(made, nullptr);
    ExpectVectorEq(made->origin, to);
    ExpectVectorEq(made->direction, zero);
    delete made;

    ray.Set(&r, &from, &to);
    EXPECT_FALSE(ray.Intersect(&r, &r));
}

TEST_F(Geometry, PlueckerSides)
{
    TPluecker pl;
    struct Case {
        const char *name;
        IVector3D d1, p1, d2, p2;
        EPlueckerIntersection want;
    };
    // Each line is a direction and a point. With moments m = d x p, the side value d1 . m2 + d2 .
    // m1 gives the expected answers: "above" is 3 - 1 = 2, "below" is -1 - 1 = -2. Small values
    // count as meeting, so 1.05 - 1 = 0.05 intersects while 0.8 - 1 = -0.2 does not. Parallel
    // lines give 0 and count as intersecting.
    const Case cases[] = {
        {"itself", IVector3D(1, 2, 3), IVector3D(4, 5, 6), IVector3D(1, 2, 3), IVector3D(4, 5, 6),
         E_INTERSECT},
        {"parallel", IVector3D(1, 0, 0), IVector3D(0, 0, 1), IVector3D(2, 0, 0), IVector3D(0, 5, 1),
         E_INTERSECT},
        {"crossing", IVector3D(1, 0, 0), IVector3D(0, 0, 1), IVector3D(0, 1, 0), IVector3D(3, 0, 1),
         E_INTERSECT},
        {"below", IVector3D(1, 0, 0), IVector3D(0, 0, 1), IVector3D(0, 1, 0), IVector3D(0, 0, -1),
         E_PASS_NEGATIVE},
        {"above", IVector3D(1, 0, 0), IVector3D(0, 0, 1), IVector3D(0, 1, 0), IVector3D(0, 0, 3),
         E_PASS_POSITIVE},
        {"skew by 0.05", IVector3D(1, 0, 0), IVector3D(0, 0, 1), IVector3D(0, 1, 0), IVector3D(0, 0, 1.05f),
         E_INTERSECT},
        {"skew by -0.2", IVector3D(1, 0, 0), IVector3D(0, 0, 1), IVector3D(0, 1, 0), IVector3D(0, 0, 0.8f),
         E_PASS_NEGATIVE},
    };
    for (const Case &c : cases) {
        IPluecker a, b;
        pl.Set(&a, &c.d1, &c.p1);
        pl.Set(&b, &c.d2, &c.p2);
        EXPECT_EQ(pl.Intersect(&a, &b), c.want) << c.name;
    }
    ExpectReports({});

    // The stored moment is direction x point.
    IPluecker a;
    const IVector3D d(1, 0, 0), p(0, 0, 1);
    pl.Set(&a, &d, &p);
    ExpectVectorEq(a.u, d);
    ExpectVectorEq(a.v, IVector3D(0, -1, 0));

    // Side values right at the tolerance pass on their own side.
    IPluecker l1, l2;
    // The members are set directly so that the side value is exactly 0.1 or -0.1, with no rounding
    // from a cross product. The tolerance is therefore exclusive. The zero moment of l1 causes no
    // report, since Intersect objects only when direction and moment are both zero.
    l1.u = IVector3D(1, 0, 0);
    l1.v = IVector3D(0, 0, 0);
    l2.u = IVector3D(0, 1, 0);
    l2.v = IVector3D(0.1f, 0, 0);
    EXPECT_EQ(pl.Intersect(&l1, &l2), E_PASS_POSITIVE);
    l2.v = IVector3D(-0.1f, 0, 0);
    EXPECT_EQ(pl.Intersect(&l1, &l2), E_PASS_NEGATIVE);
    ExpectReports({});
}

TEST_F(Geometry, PlueckerReports)
{
    TPluecker pl;
    const IVector3D d(0, 1, 0), origin(0, 0, 0);
    IPluecker l;
    // Passing the origin as the point draws a report, yet the line is stored, with direction x
    // point = (0, 0, 0) as its moment.
    pl.Set(&l, &d, &origin);
    ExpectReports({{"(v->x != 0.0f) || (v->y != 0.0f) || (v->z != 0.0f)", PLUECKER_FILE}});
    ExpectVectorEq(l.u, d);
    ExpectVectorEq(l.v, origin);

    IPluecker zero;
    zero.u = origin;
    zero.v = origin;
    const std::string first = "(l1->u.x != 0.0f) || (l1->u.y != 0.0f) || (l1->u.z != 0.0f) || "
                              "(l1->v.x != 0.0f) || (l1->v.y != 0.0f) || (l1->v.z != 0.0f)";
    const std::string second = "(l2->u.x != 0.0f) || (l2->u.y != 0.0f) || (l2->u.z != 0.0f) || "
                               "(l2->v.x != 0.0f) || (l2->v.y != 0.0f) || (l2->v.z != 0.0f)";
    // Both arguments are checked, the first one first, and the calculation still runs: its value
    // of 0 reads as an intersection.
    EXPECT_EQ(pl.Intersect(&zero, &zero), E_INTERSECT);
    ExpectReports({{first, PLUECKER_FILE}, {second, PLUECKER_FILE}});
    // This line has a zero moment but a real direction, so only the second argument is reported.
    EXPECT_EQ(pl.Intersect(&l, &zero), E_INTERSECT);
    ExpectReports({{second, PLUECKER_FILE}});
}

TEST_F(Geometry, BoxOverlap)
{
    TAxisAlignedBoundingBox aabb;
    struct Case {
        IAxisAlignedBoundingBox a, b;
        bool overlap;
    };
    // Boxes that touch, as at x = 1 in the first case, overlap. Corners may come in either order:
    // (1, 1, 1) to (0, 0, 0) means the same box as the other way round. The gaps lie on x, y and z
    // in turn, so a test that forgot an axis would fail, and the last case puts one box wholly
    // inside the other.
    const Case cases[] = {
        {{IVector3D(0, 0, 0), IVector3D(1, 1, 1)}, {IVector3D(1, 0, 0), IVector3D(2, 1, 1)}, true},
        {{IVector3D(0, 0, 0), IVector3D(1, 1, 1)}, {IVector3D(1.5f, 0, 0), IVector3D(2, 1, 1)}, false},
        {{IVector3D(1, 1, 1), IVector3D(0, 0, 0)}, {IVector3D(0.5f, 0.5f, 0.5f), IVector3D(2, 2, 2)}, true},
        {{IVector3D(0, 0, 0), IVector3D(1, 1, 1)}, {IVector3D(2, 2, 2), IVector3D(0.5f, 0.5f, 0.5f)}, true},
        {{IVector3D(1, 1, 1), IVector3D(0, 0, 0)}, {IVector3D(3, 3, 3), IVector3D(1.5f, 1.5f, 1.5f)}, false},
        {{IVector3D(0, 0, 0), IVector3D(1, 1, 1)}, {IVector3D(0, 2, 0), IVector3D(1, 3, 1)}, false},
        {{IVector3D(0, 0, 0), IVector3D(1, 1, 1)}, {IVector3D(0, 0, -2), IVector3D(1, 1, -1)}, false},
        {{IVector3D(0, 0, 0), IVector3D(4, 4, 4)}, {IVector3D(1, 1, 1), IVector3D(2, 2, 2)}, true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(aabb.Intersect(cases[i].a, cases[i].b), cases[i].overlap) << "case " << i;
        // The answer must not depend on which box comes first.
        EXPECT_EQ(aabb.Intersect(cases[i].b, cases[i].a), cases[i].overlap) << "case " << i << " swapped";
    }

    // Compute only allocates, with defined (zero) corners for the caller to fill.
    IAxisAlignedBoundingBox *box = aabb.Compute(static_cast<const IInverseKinematicsObject *>(nullptr));
    ASSERT_NE(box, nullptr);
    ExpectVectorEq(box->min, IVector3D(0, 0, 0));
    ExpectVectorEq(box->max, IVector3D(0, 0, 0));
    delete box;
    // The cast chooses the overload, as a bare nullptr would fit both.
    box = aabb.Compute(static_cast<const IStaticObject *>(nullptr));
    ASSERT_NE(box, nullptr);
    delete box;
    ExpectReports({});
}

TEST_F(Geometry, SphereTests)
{
    TBoundingSphere bs;
    const IVector3D centre(1, 2, 3);
    IBoundingSphere s;
    bs.Set(&s, &centre, 5.0f);
    ExpectVectorEq(s.center, centre);
    EXPECT_EQ(s.radius, 5.0f);

    struct PointCase {
        IVector3D p;
        bool inside;
    };
    // The surface belongs to the sphere: (4, 6, 3) is off by (3, 4, 0), a distance of exactly 5.
    // The last point is off by 4 on two axes, within 5 on each but about 5.66 away, so a mere box
    // test would wrongly accept it.
    const PointCase points[] = {
        {IVector3D(1, 2, 3), true},       {IVector3D(4, 6, 3), true},    {IVector3D(1, 2, 8), true},
        {IVector3D(1, 2, 8.001f), false}, {IVector3D(-3, -2, 3), false},
    };
    for (const PointCase &c : points)
        EXPECT_EQ(bs.Inside(&s, &c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;

    struct PairCase {
        IVector3D c2;
        float r2;
        bool overlap;
    };
    // Spheres overlap up to and including the sum of the radii: a distance of 7 with radii 5 and 2
    // still touches, 7.01 does not. The last one encloses the first sphere, which counts as
    // overlap too.
    const PairCase pairs[] = {
        {IVector3D(4, 6, 3), 0.5f, true},
        {IVector3D(1, 2, 10), 2.0f, true},
        {IVector3D(1, 2, 10.01f), 2.0f, false},
        {IVector3D(1, 2, 3), 100.0f, true},
    };
    for (const PairCase &c : pairs) {
        IBoundingSphere other;
        bs.Set(&other, &c.c2, c.r2);
        EXPECT_EQ(bs.Intersect(&s, &other), c.overlap) << c.c2.z << " r " << c.r2;
        EXPECT_EQ(bs.Intersect(&other, &s), c.overlap) << c.c2.z << " r " << c.r2;
    }
    ExpectReports({});

    // A radius of 0 is reported and stored; a negative one is stored quietly and holds nothing.
    bs.Set(&s, &centre, 0.0f);
    ExpectReports({{"r != 0.0f", SPHERE_FILE}});
    EXPECT_EQ(s.radius, 0.0f);
    IBoundingSphere *made = bs.Set(&centre, 0.0f);
    ExpectReports({{"r != 0.0f", SPHERE_FILE}});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->radius, 0.0f);
    delete made;

    made = bs.Set(&centre, -1.0f);
    ExpectReports({});
    ASSERT_NE(made, nullptr);
    ExpectVectorEq(made->center, centre);
    EXPECT_EQ(made->radius, -1.0f);
    // The sign of the radius has to be considered. Comparing squares alone would accept both
    // points, since 0 <= 1 for the centre and 0.25 <= 1 for the one half a unit away.
    EXPECT_FALSE(bs.Inside(made, &centre));
    const IVector3D near(1.5f, 2, 3);
    EXPECT_FALSE(bs.Inside(made, &near));
    delete made;
}

TEST_F(Geometry, CreatingFormsReportFailedAllocation)
{
    TPlane plane;
    TRay ray;
    TBoundingSphere bs;
    TAxisAlignedBoundingBox aabb;
    const IVector3D a(1, 2, 3), b(4, 5, 6);
    // The input plane is built on the stack before the switch is set, so that only the creating
    // calls meet the failing allocation.
    IPlane spanned = {a, a, b};

    // Until the switch is cleared, each creating call has to return null and report it once,
    // without writing through the null pointer.
    gFailNothrowNew = true;
    EXPECT_EQ(plane.Set(&a, &a, &b), nullptr);
    EXPECT_EQ(plane.Set(&a, &b), nullptr);
    EXPECT_EQ(plane.Generate(&spanned), nullptr);
    EXPECT_EQ(ray.Set(&a, &b), nullptr);
    EXPECT_EQ(ray.Create(&a, &b), nullptr);
    EXPECT_EQ(bs.Set(&a, 1.0f), nullptr);
    EXPECT_EQ(aabb.Compute(static_cast<const IStaticObject *>(nullptr)), nullptr);
    gFailNothrowNew = false;

    // Seven calls, seven reports, listed in call order: three from the plane, two from the ray,
    // one from the sphere and one from the box.
    ExpectReports({{"p != NULL", "src\\tplane.cpp"},
                   {"p != NULL", "src\\tplane.cpp"},
                   {"p != NULL", "src\\tplane.cpp"},
                   {"p != NULL", RAY_FILE},
                   {"p != NULL", RAY_FILE},
                   {"p != NULL", SPHERE_FILE},
                   {"p != NULL", "src\\taxisalignedboundingbox.cpp"}});
}
