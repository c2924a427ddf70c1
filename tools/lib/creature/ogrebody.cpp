// The creature's body: closed solids lathed around a rest-pose skeleton, bound to its bones, and
// posed for every frame of the 198-frame player layout.
#include <algorithm>
#include <cstring>
#include <string>

#include "ogreinternal.h"

namespace ogre
{

// Entries are x0, y0, x1, y1 in texels and are looked up by EPart in Builder::TexCoord, so their
// order must follow that enum. The rectangles don't overlap, and left and right limbs have
// separate ones so that each side can be painted on its own.
const SkinRect gPartRects[E_PART_COUNT] = {
    {0, 0, 128, 112},     // torso
    {128, 0, 256, 96},    // head
    {96, 232, 128, 256},  // ear, left
    {96, 208, 128, 232},  // ear, right
    {128, 192, 160, 224}, // nose
    {176, 192, 192, 224}, // tusk, left
    {160, 192, 176, 224}, // tusk, right
    {64, 112, 128, 208},  // arm, left
    {0, 112, 64, 208},    // arm, right
    {224, 144, 256, 192}, // hand, left
    {224, 96, 256, 144},  // hand, right
    {176, 96, 224, 192},  // leg, left
    {128, 96, 176, 192},  // leg, right
    {48, 208, 96, 256},   // foot, left
    {0, 208, 48, 256},    // foot, right
};

namespace
{

constexpr float PI = 3.14159265358979f;
constexpr float DEG = PI / 180.0f;

// --- Skeleton ----------------------------------------------------------------------------

enum EBone {
    // Two orderings matter here. A parent comes before its children, because Pose2Frame fills the
    // bones in one pass, and each limb's three bones are consecutive, because the posing and mesh
    // code reach the lower ones as +1 and +2 from the first.
    B_PELVIS,
    B_SPINE,
    B_CHEST,
    B_HEAD,
    B_UPPERARM_L,
    B_FOREARM_L,
    B_HAND_L,
    B_UPPERARM_R,
    B_FOREARM_R,
    B_HAND_R,
    B_THIGH_L,
    B_SHIN_L,
    B_FOOT_L,
    B_THIGH_R,
    B_SHIN_R,
    B_FOOT_R,
    B_COUNT
};

// The parent is -1 for the root. Joints are in model space, not relative to the parent; Pose2Frame
// subtracts the parent's joint to get the bone's offset.
struct BoneDef {
    int parent;
    V3 joint; // rest position of the joint the bone turns about
};

// x forward, y left, z up; the origin sits in the hips, the soles at z = -24.
const BoneDef BONES[B_COUNT] = {
    {-1, {0, 0, 0}},
    {B_PELVIS, {0, 0, 5}},
    {B_SPINE, {0, 0, 13}},
    {B_CHEST, {0.5f, 0, 24}},
    {B_CHEST, {-0.5f, 12, 19}},
    {B_UPPERARM_L, {-0.5f, 14.5f, 7}},
    {B_FOREARM_L, {0.4f, 15.4f, -2}},
    {B_CHEST, {-0.5f, -12, 19}},
    {B_UPPERARM_R, {-0.5f, -14.5f, 7}},
    {B_FOREARM_R, {0.4f, -15.4f, -2}},
    {B_PELVIS, {0, 5.5f, -3}},
    {B_THIGH_L, {1.2f, 6.5f, -13.5f}},
    {B_SHIN_L, {0, 7, -21.8f}},
    {B_PELVIS, {0, -5.5f, -3}},
    {B_THIGH_R, {1.2f, -6.5f, -13.5f}},
    {B_SHIN_R, {0, -7, -21.8f}},
};

// Row-major, and applied to column vectors by Apply.
struct M3 {
    float m[3][3];
};

// In the product a * b, b acts on a vector first and a second.
M3 Mul(const M3 &a, const M3 &b)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

V3 Apply(const M3 &a, V3 v)
{
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
            a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

// Rz * Ry * Rx, angles in degrees. +ry tips z toward x (a trunk leans forward, a hanging
// limb swings back); +rx tips y toward z; +rz turns x toward y (to the left).
M3 Euler(V3 deg)
{
    // A y angle of 90 gives cy = 0 and sy = 1, so (0, 0, 1) becomes (1, 0, 0): up turns to
    // forward.
    const float cx = std::cos(deg.x * DEG), sx = std::sin(deg.x * DEG);
    const float cy = std::cos(deg.y * DEG), sy = std::sin(deg.y * DEG);
    const float cz = std::cos(deg.z * DEG), sz = std::sin(deg.z * DEG);
    const M3 rx = {{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
    const M3 ry = {{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    const M3 rz = {{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
    return Mul(rz, Mul(ry, rx));
}

// --- Poses -------------------------------------------------------------------------------

// Everything a frame needs, all floats so that poses blend field by field. Side 0 is the
// left (+y), side 1 the right.
struct Pose {
    // The offset is added to the pelvis joint and the rotation turns the whole skeleton about it.
    // All angles in a pose are in degrees.
    V3 rootOffset, rootRot;
    V3 spine, chest, head;
    // Signs mean the same on both sides: positive forward swings a hanging arm ahead, positive out
    // lifts it away from the body, and positive elbow folds the forearm forward. Pose2Frame turns
    // them into mirrored bone rotations.
    float armForward[2], armOut[2], armTwist[2], elbow[2];
    V3 wrist[2];
    // Not turned or moved with the root, so hips that sink or sway leave the feet where they are
    // and the knees take up the difference.
    V3 footTarget[2];   // ankle offset from its rest place, in the ground's frame
    float footPitch[2]; // foot pitch against the ground (+ lifts the heel)
    // Blending a standing pose with a lying one gives values in between, and the solved and stored
    // leg angles are then mixed in that proportion.
    float ik;           // 1: the feet stand at their targets; 0: the leg angles below
    // thighOut applies whatever ik is; the other three give way to the solved angles as ik rises
    // to 1.
    float thighForward[2], thighOut[2], knee[2], ankle[2];
};
// Blend treats a pose as this many consecutive floats, so a new member must be a float or made of
// floats.
constexpr int POSE_FLOATS = sizeof(Pose) / sizeof(float);
static_assert(sizeof(Pose) == POSE_FLOATS * sizeof(float), "a pose is a flat list of floats");

// Interpolates each float on its own, angles included, with no wrapping at 360 degrees: a head yaw
// going from 10 to 30 at t = 0.25 is 15. The copies through memcpy avoid reading the struct
// through a float pointer.
Pose Blend(const Pose &a, const Pose &b, float t)
{
    float fa[POSE_FLOATS], fb[POSE_FLOATS];
    std::memcpy(fa, &a, sizeof a);
    std::memcpy(fb, &b, sizeof b);
    for (int i = 0; i < POSE_FLOATS; ++i)
        fa[i] += (fb[i] - fa[i]) * t;
    Pose r;
    std::memcpy(&r, fa, sizeof r);
    return r;
}

// The slope is zero at both ends, so movement eases out of one key and into the next. An input of
// 0.25 gives 0.0625 * 2.5 = 0.156.
float Smooth(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Keys at times 0..1 with eased blends between them.
struct Key {
    // Keys must be listed in rising order of time, since Keyed takes the first one that is not
    // before u.
    float time;
    Pose pose;
};

// Needs at least one key; a time outside the range holds the first or last pose. For Attack's
// fourth frame u = 3/7 = 0.429, which lies between 0.35 and 0.55: the fraction is 0.393, Smooth
// makes it 0.342, and the pose is about a third of the way from windup to smash.
Pose Keyed(const std::vector<Key> &keys, float u)
{
    if (u <= keys.front().time)
        return keys.front().pose;
    for (size_t i = 1; i < keys.size(); ++i)
        if (u <= keys[i].time) {
            // The span can't be zero: u was found greater than the previous key's time and is at
            // most this one's.
            const float span = keys[i].time - keys[i - 1].time;
            return Blend(keys[i - 1].pose, keys[i].pose, Smooth((u - keys[i - 1].time) / span));
        }
    return keys.back().pose;
}

// Sets all four arm angles, so leaving out twist resets it to 0. The wrist is left alone.
void Arm(Pose &p, int side, float forward, float out, float elbow, float twist = 0)
{
    p.armForward[side] = forward;
    p.armOut[side] = out;
    p.elbow[side] = elbow;
    p.armTwist[side] = twist;
}

// The ogre's rest stance: hunched, knees soft, long arms hanging a little forward. ph is the
// idle loop's phase (0..1); the stance breathes twice per loop and looks about once.
Pose Stand(float ph)
{
    // Every term below uses a whole multiple of w, so phase 1 gives the same pose as phase 0 and
    // the loop closes.
    const float w = 2 * PI * ph;
    Pose p{};
    p.ik = 1;
    // The hips sit 1.2 below rest while the feet stay at their targets; the leg solver bends the
    // knees to make up the difference.
    p.rootOffset = {0, 0, -1.2f + 0.25f * std::sin(2 * w)};
    p.spine = {0, 7 + 1.5f * std::sin(2 * w), 0};
    p.chest = {0, 5 + 1.0f * std::sin(2 * w + 0.5f), 0};
    // The pitch of about -12 undoes the forward lean of spine and chest (7 + 5), which keeps the
    // face roughly level. The yaw runs at half the breathing rate.
    p.head = {0, -12 + 2 * std::sin(w), 12 * std::sin(w)};
    Arm(p, 0, 8 + 3 * std::sin(2 * w + 1), 9, 22 + 4 * std::sin(2 * w));
    Arm(p, 1, 8 + 3 * std::sin(2 * w + 1.4f), 9, 22 + 4 * std::sin(2 * w + 0.3f));
    // One foot a little ahead of the other. Gait adds its stride to these offsets, so they also
    // shift the feet in Run.
    p.footTarget[0] = {1.5f, 0.5f, 0};
    p.footTarget[1] = {-1.0f, -0.5f, 0};
    return p;
}

// Crouched low, weight forward, watching about; ph as for Stand.
Pose Crouch(float ph)
{
    const float w = 2 * PI * ph;
    Pose p{};
    p.ik = 1;
    // Hips 9 down with the feet on the ground fold the legs deeply. They also move back by 1.5 to
    // balance the trunk, which leans 32 degrees.
    p.rootOffset = {-1.5f, 0, -9 + 0.3f * std::sin(2 * w)};
    p.spine = {0, 22 + 1.5f * std::sin(2 * w), 0};
    p.chest = {0, 10 + std::sin(2 * w + 0.5f), 0};
    p.head = {0, -27 + 3 * std::sin(w + 1), 22 * std::sin(w)};
    Arm(p, 0, 28 + 3 * std::sin(2 * w), 12, 38 + 5 * std::sin(2 * w));
    Arm(p, 1, 26 + 3 * std::sin(2 * w + 0.7f), 12, 40 + 5 * std::sin(2 * w + 0.4f));
    p.footTarget[0] = {3.0f, 1.0f, 0};
    p.footTarget[1] = {-3.0f, -1.0f, 0};
    return p;
}

// One step of an in-place gait: a foot slides back while down and swings forward while up.
void Gait(Pose &p, float w, float stride, float lift)
{
    // The second foot runs half a cycle behind the first. While sin(a) is positive the foot is
    // down and cos(a) carries it from +stride to -stride; while it is negative the foot returns
    // forward, highest at a = 3/2 PI. Offsets are added to the pose's foot targets, but the pitch
    // is overwritten.
    for (int s = 0; s < 2; ++s) {
        const float a = w + s * PI;
        p.footTarget[s].x += stride * std::cos(a);
        p.footTarget[s].z += lift * std::max(0.0f, -std::sin(a));
        // The extra 0.6 radians start the foot's pitch a little before the foot leaves the ground.
        p.footPitch[s] = 15 * std::max(0.0f, -std::sin(a + 0.6f));
    }
}

Pose Run(float ph)
{
    const float w = 2 * PI * ph;
    Pose p = Stand(0);
    // The bob has two peaks per cycle, one for each step, at the moments when the feet are
    // furthest apart.
    p.rootOffset = {0, 0, -1.5f + 1.2f * std::cos(2 * w)};
    p.spine.y = 16;
    p.chest = {0, 6, 8 * std::sin(w)};
    p.head = {0, -18, -6 * std::sin(w)};
    Gait(p, w, 6.5f, 5);
    // The arms swing against the legs: at phase 0 the left foot is furthest forward while the left
    // arm is at -25 and the right at 45.
    Arm(p, 0, 10 - 35 * std::cos(w), 10, 75);
    Arm(p, 1, 10 + 35 * std::cos(w), 10, 75);
    return p;
}

Pose CrouchWalk(float ph)
{
    const float w = 2 * PI * ph;
    Pose p = Crouch(0);
    p.rootOffset.z += 0.6f * std::cos(2 * w);
    p.chest.z = 6 * std::sin(w);
    // Starts with both feet down where the crouch has them, so it follows crstand smoothly.
    p.footTarget[0].x = 0;
    // The crouch's own offsets are +3 and -3, and Gait's stride of 3 gives the same values at
    // phase 0. Without clearing them the feet would start at 6 and -6.
    p.footTarget[1].x = 0;
    Gait(p, w, 3, 3);
    p.armForward[0] += -12 * std::sin(w);
    p.armForward[1] += 12 * std::sin(w);
    return p;
}

// Leg angles for lying on the ground, legs roughly along the body.
void LegsLoose(Pose &p, float spread, float kneeL, float kneeR)
{
    // With ik at 0 the foot targets are ignored. They refer to upright ground and would pull the
    // legs of a lying body back towards it.
    p.ik = 0;
    p.thighForward[0] = 5;
    p.thighForward[1] = -5;
    p.thighOut[0] = p.thighOut[1] = spread;
    p.knee[0] = kneeL;
    p.knee[1] = kneeR;
    p.ankle[0] = p.ankle[1] = 20;
}

Pose Attack(float u)
{
    // Each pose starts as a copy of the stance, so only the differences are set. Starting and
    // ending on Stand(0), the first frame of the idle loop, lets the animation join it without a
    // jump.
    Pose s = Stand(0), windup = s, smash = s;
    windup.spine.y = -4;
    windup.chest.y = -8;
    windup.head.y = -2;
    Arm(windup, 0, 150, 20, 60);
    Arm(windup, 1, 150, 20, 60);
    windup.rootOffset.z = -0.5f;
    smash.spine.y = 24;
    smash.chest.y = 14;
    smash.head.y = -30;
    smash.rootOffset.z = -3.5f;
    Arm(smash, 0, 45, 10, 10);
    Arm(smash, 1, 45, 10, 10);
    // The smash is listed twice, at 0.55 and 0.7, to hold the blow before the recovery.
    return Keyed({{0, s}, {0.35f, windup}, {0.55f, smash}, {0.7f, smash}, {1, s}}, u);
}

Pose Pain(int kind, float u)
{
    Pose s = Stand(0), hit = s;
    if (kind == 0) { // head snaps back
        hit.spine.y = -4;
        hit.chest.y = -6;
        hit.head.y = -40;
        Arm(hit, 0, 20, 30, 40);
        Arm(hit, 1, 20, 30, 40);
        hit.rootOffset.x = -1.5f;
    } else if (kind == 1) { // knocked round
        hit.chest.z = 25;
        hit.spine.x = 8;
        hit.head = {15, -10, 20};
        Arm(hit, 1, 0, 35, 15);
    } else { // doubled over
        hit.spine.y = 28;
        hit.chest.y = 16;
        hit.head.y = -20;
        hit.rootOffset.z = -3;
        // A negative out angle brings the arms inward across the belly.
        Arm(hit, 0, 40, -8, 95);
        Arm(hit, 1, 40, -8, 95);
    }
    // Four frames sample u at 0, 1/3, 2/3 and 1, so the key at 0.34 puts nearly the full hit on
    // the second frame.
    return Keyed({{0, s}, {0.34f, hit}, {1, s}}, u);
}

Pose Jump(float u)
{
    Pose s = Stand(0), crouch = Crouch(0), air = s, land = Crouch(0);
    // Shallower than the real crouch, which has the hips at -9.
    crouch.rootOffset.z = -6;
    air.rootOffset.z = 12;
    for (int k = 0; k < 2; ++k) {
        // Foot targets belong to the ground, not the body, so they must rise with the hips. The
        // hips go from -1.2 to 12, a rise of 13.2; raising the feet by 15 tucks the legs slightly.
        // Left at 0 they would be out of the legs' reach.
        air.footTarget[k].z = 15;
        air.footTarget[k].x = 2;
        air.footPitch[k] = 20;
    }
    Arm(air, 0, 110, 40, 30);
    Arm(air, 1, 110, 40, 30);
    air.head.y = -20;
    land.rootOffset.z = -5;
    return Keyed({{0, s}, {0.18f, crouch}, {0.45f, air}, {0.72f, land}, {1, s}}, u);
}

Pose Flip(float u)
{
    Pose s = Stand(0), rude = s;
    Arm(rude, 1, 55, 12, 115, -20);
    rude.wrist[1] = {0, -20, 0};
    rude.spine.y = 2;
    rude.chest.y = -3;
    rude.head = {-12, -18, -10};
    // Differs from rude just in the elbow and the head's tilt, so alternating the two moves the
    // forearm while the rest of the pose holds.
    Pose shake = rude;
    shake.elbow[1] = 100;
    shake.head.x = 8;
    return Keyed({{0, s}, {0.25f, rude}, {0.4f, shake}, {0.55f, rude}, {0.7f, shake}, {0.8f, rude}, {1, s}},
                 u);
}

Pose Salute(float u)
{
    Pose s = Stand(0), up = s;
    Arm(up, 1, 70, 50, 135, 25);
    up.wrist[1] = {0, 25, 0};
    up.spine.y = 0;
    up.chest.y = -2;
    up.head.y = -6;
    up.rootOffset.z = -0.3f;
    // Equal keys at 0.3 and 0.7 hold the salute.
    return Keyed({{0, s}, {0.3f, up}, {0.7f, up}, {1, s}}, u);
}

Pose Taunt(float u)
{
    Pose s = Stand(0), beatL = s, beatR = s, roar = s;
    // Both beats share the trunk and head; the arms set below take turns, one folded inward over
    // the chest and the other held out.
    for (Pose *p : {&beatL, &beatR}) {
        p->chest.y = -8;
        p->spine.y = 0;
        p->head.y = -25;
    }
    Arm(beatL, 0, 60, -15, 115);
    Arm(beatL, 1, 25, 20, 60);
    Arm(beatR, 1, 60, -15, 115);
    Arm(beatR, 0, 25, 20, 60);
    roar.chest.y = -12;
    roar.head = {0, -40, 0};
    Arm(roar, 0, 20, 75, 80, 30);
    Arm(roar, 1, 20, 75, 80, 30);
    roar.rootOffset.z = -2.5f;
    return Keyed({{0, s},
                  {0.12f, beatL},
                  {0.22f, beatR},
                  {0.32f, beatL},
                  {0.42f, beatR},
                  {0.55f, roar},
                  {0.8f, roar},
                  {1, s}},
                 u);
}

Pose Wave(float u)
{
    Pose s = Stand(0), a = s, b = s;
    // The two keys trade 20 degrees between shoulder and elbow, which makes the raised arm wave.
    // Head and chest are the same in both and stay still.
    Arm(a, 1, 15, 125, 35, 10);
    Arm(b, 1, 15, 105, 55, 10);
    a.head = {-8, -10, -15};
    b.head = {-8, -10, -15};
    a.chest.x = 6;
    b.chest.x = 6;
    return Keyed({{0, s}, {0.2f, a}, {0.35f, b}, {0.5f, a}, {0.65f, b}, {0.8f, a}, {1, s}}, u);
}

// Points ahead, holds, then lowers the arm and sinks into the crouch that crstand starts from.
Pose Point(float u)
{
    Pose s = Stand(0), aim = s, jab = s;
    Arm(aim, 1, 88, 8, 6, -10);
    aim.head = {0, -16, -12};
    aim.chest = {0, 4, -12};
    aim.spine.y = 10;
    jab = aim;
    jab.armForward[1] = 82;
    jab.chest.y = 7;
    jab.rootOffset.x = 0.6f;
    Pose low = Crouch(0);
    Pose settle = Blend(aim, low, 0.55f);
    // Lowers the pointing arm beyond the blend, which would leave it at about 55 degrees.
    settle.armForward[1] = 45;
    settle.elbow[1] = 30;
    // The last frame is the crouch loop's last, so that crstand01 follows on without a pause.
    return Keyed(
        {{0, s}, {0.25f, aim}, {0.35f, jab}, {0.45f, aim}, {0.8f, settle}, {1.0f, Crouch(-1.0f / 19)}}, u);
}

Pose CrouchAttack(float u)
{
    // Starts and ends on the crouch loop's first frame. The trunk winds up 25 degrees to the right
    // with the right arm drawn back, then swings 25 to the left with the blow.
    Pose c = Crouch(0), back = c, hit = c;
    Arm(back, 1, -30, 25, 80, 10);
    back.chest.z = -25;
    Arm(hit, 1, 85, 5, 5);
    hit.chest.z = 25;
    hit.chest.y = 14;
    hit.rootOffset.x = 1;
    return Keyed({{0, c}, {0.35f, back}, {0.6f, hit}, {0.75f, hit}, {1, c}}, u);
}

Pose CrouchPain(float u)
{
    Pose c = Crouch(0), hit = c;
    hit.head.y = -50;
    hit.chest.y = -4;
    hit.rootOffset.x = -2;
    Arm(hit, 0, 10, 35, 50);
    Arm(hit, 1, 10, 35, 50);
    return Keyed({{0, c}, {0.4f, hit}, {1, c}}, u);
}

// Falls from start; backward (+1) onto the back or forward (-1) onto the face.
Pose Fall(const Pose &start, float dir, float u, float slow)
{
    // Copies start and then replaces the root, trunk, head, arms and leg angles. Foot targets
    // carry over but have no effect once ik is 0.
    Pose down = start;
    down.rootRot = {0, -90 * dir, 0};
    // On its back the body's rest x becomes its height, so hips at -17.5 leave 6.5 units for the
    // thickness of the trunk above the soles' level of -24.
    down.rootOffset = {-10 * dir, 0, dir > 0 ? -17.5f : -16.5f};
    down.spine = {0, 0, 0};
    down.chest = {0, 0, 0};
    down.head = {0, dir > 0 ? -10.0f : 30.0f, 30};
    LegsLoose(down, 12, 15, 35);
    Arm(down, 0, dir > 0 ? 100.0f : -20.0f, 50, 20);
    Arm(down, 1, dir > 0 ? 80.0f : -10.0f, 35, 45);
    // Part way into a crouch, so in the slow fall the knees give way before the body topples.
    Pose buckle = Blend(start, Crouch(0), 0.6f);
    buckle.head.y = -35;
    // Only the sign of slow matters: positive goes through the buckle, otherwise the body tips
    // over directly. Both reach the ground at 0.8 and lie still after that.
    if (slow > 0)
        return Keyed({{0, start}, {0.45f, buckle}, {0.8f, down}, {1, down}}, u);
    Pose tip = Blend(start, down, 0.3f);
    return Keyed({{0, start}, {0.2f, tip}, {0.8f, down}, {1, down}}, u);
}

// --- Animation table ---------------------------------------------------------------------

struct Animation {
    const char *name;
    int frames;
    int digits; // 1 or 2; names like pain101 carry the animation number in the name itself
};

// A row's position is the case number in AnimationPose, so the two must be changed together. The
// counts add up to 198. Point also depends on crstand's 19 frames, since it ends on that loop's
// last phase.
const Animation ANIMATIONS[] = {
    {"stand", 40, 2}, {"run", 6, 1},     {"attack", 8, 1},   {"pain1", 4, 2},   {"pain2", 4, 2},
    {"pain3", 4, 2},  {"jump", 6, 1},    {"flip", 12, 2},    {"salute", 11, 2}, {"taunt", 17, 2},
    {"wave", 11, 2},  {"point", 12, 2},  {"crstand", 19, 2}, {"crwalk", 6, 1},  {"crattack", 9, 1},
    {"crpain", 4, 1}, {"crdeath", 5, 1}, {"death1", 6, 2},   {"death2", 6, 2},  {"death3", 8, 2},
};

Pose AnimationPose(int a, int i, int n)
{
    // Stops one step short of 1, as phase 1 would repeat the first frame: the last of 40 stand
    // frames has phase 39/40.
    const float loop = static_cast<float>(i) / n;                      // looping animations
    // Reaches exactly 1 on the last frame so that the final key is shown. A single frame gets 0
    // instead of a division by zero.
    const float once = n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f; // played once
    switch (a) {
    case 0:
        return Stand(loop);
    case 1:
        return Run(loop);
    case 2:
        return Attack(once);
    case 3:
    case 4:
    case 5:
        return Pain(a - 3, once);
    case 6:
        return Jump(once);
    case 7:
        return Flip(once);
    case 8:
        return Salute(once);
    case 9:
        return Taunt(once);
    case 10:
        return Wave(once);
    case 11:
        return Point(once);
    case 12:
        return Crouch(loop);
    case 13:
        return CrouchWalk(loop);
    case 14:
        return CrouchAttack(once);
    case 15:
        return CrouchPain(once);
    case 16:
        return Fall(Crouch(0), -1, once, 0);
    case 17:
        return Fall(Stand(0), 1, once, 0);
    case 18:
        return Fall(Stand(0), -1, once, 0);
    default:
        return Fall(Stand(0), 1, once, 1);
    }
}

// --- Posing ------------------------------------------------------------------------------

struct Frame {
    // Rotations are accumulated from the root, so they take rest-pose directions straight to model
    // space.
    M3 rot[B_COUNT];
    V3 pos[B_COUNT]; // where each joint went
};

// Two-bone leg solve in the pelvis's own x-z plane: the knee bends forward.
void SolveLeg(const Pose &p, int side, const M3 &rootRot, V3 rootPos, float *thigh, float *knee, float *ankle)
{
    // Knee and ankle are found as the next two bones after the thigh.
    const int hipBone = side == 0 ? B_THIGH_L : B_THIGH_R;
    const V3 hip = BONES[hipBone].joint, kneeJ = BONES[hipBone + 1].joint, ankleJ = BONES[hipBone + 2].joint;
    const V3 target = ankleJ + p.footTarget[side];
    // Into the pelvis's frame (rotation is orthonormal: its transpose inverts it).
    const V3 d = target - rootPos;
    M3 inv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inv.m[i][j] = rootRot.m[j][i];
    const V3 local = Apply(inv, d);
    // Lengths and angles are measured in x and z alone. The rest leg is not straight, so its own
    // angles are needed as the zero point: the thigh leans atan2(1.2, 10.5), about 6.5 degrees,
    // forward of straight down.
    const float l1 = std::hypot(kneeJ.x - hip.x, kneeJ.z - hip.z);
    const float l2 = std::hypot(ankleJ.x - kneeJ.x, ankleJ.z - kneeJ.z);
    const float rest1 = std::atan2(kneeJ.x - hip.x, hip.z - kneeJ.z);
    const float rest2 = std::atan2(ankleJ.x - kneeJ.x, kneeJ.z - ankleJ.z);
    const float dx = local.x - hip.x, dz = local.z - hip.z;
    // Keeps the triangle of thigh, shin and reach from collapsing and the divisor below from being
    // zero. With lengths of about 10.57 and 8.39 the reach stays between about 2.19 and 18.95.
    const float reach = std::clamp(std::hypot(dx, dz), std::fabs(l1 - l2) + 0.01f, l1 + l2 - 0.01f);
    const float base = std::atan2(dx, -dz);
    // Law of cosines for the angle at the hip between the thigh and the line to the ankle. The
    // clamp stops rounding from giving acos an argument outside its domain.
    const float bend =
        std::acos(std::clamp((l1 * l1 + reach * reach - l2 * l2) / (2 * l1 * reach), -1.0f, 1.0f));
    // Adding the bend, not subtracting it, is what puts the knee in front of the line from hip to
    // ankle.
    const float a1 = base + bend; // thigh direction, measured from straight down toward forward
    const float kx = hip.x + l1 * std::sin(a1), kz = hip.z - l1 * std::cos(a1);
    // Aims the shin from the solved knee at the real target, so a foot beyond reach is still
    // pointed at.
    const float a2 = std::atan2(local.x - kx, kz - local.z);
    // A y rotation by b turns a downward direction by -b.
    *thigh = -(a1 - rest1) / DEG;
    *knee = -(a2 - rest2) / DEG - *thigh;
    // The ankle cancels the pitch of root, thigh and knee, so a foot with zero footPitch stays
    // level however the hips lean.
    const float rootPitch = std::atan2(rootRot.m[0][2], rootRot.m[2][2]) / DEG;
    *ankle = -*thigh - *knee - rootPitch - p.footPitch[side];
}

Frame Pose2Frame(const Pose &p)
{
    Frame f;
    // Rotations relative to the parent bone. The pelvis entry goes unused because the root has its
    // own rotation.
    V3 local[B_COUNT];
    for (V3 &v : local)
        v = {0, 0, 0};
    local[B_SPINE] = p.spine;
    local[B_CHEST] = p.chest;
    local[B_HEAD] = p.head;
    for (int s = 0; s < 2; ++s) {
        const float mirror = s == 0 ? 1.0f : -1.0f;
        const int arm = s == 0 ? B_UPPERARM_L : B_UPPERARM_R;
        // Rotation about x and z must change sign for the right side to mirror the left; rotation
        // about y does not. Forward is negated because a positive y angle swings a hanging limb
        // back.
        local[arm] = {mirror * p.armOut[s], -p.armForward[s], mirror * p.armTwist[s]};
        local[arm + 1] = {0, -p.elbow[s], 0};
        local[arm + 2] = {mirror * p.wrist[s].x, p.wrist[s].y, mirror * p.wrist[s].z};
    }
    const M3 rootRot = Euler(p.rootRot);
    const V3 rootPos = BONES[B_PELVIS].joint + p.rootOffset;
    for (int s = 0; s < 2; ++s) {
        const float mirror = s == 0 ? 1.0f : -1.0f;
        const int leg = s == 0 ? B_THIGH_L : B_THIGH_R;
        // The stored angles get the signs of bone rotations first, so they can be mixed directly
        // with the solver's results.
        float thigh = -p.thighForward[s], knee = p.knee[s], ankle = -p.ankle[s];
        if (p.ik > 0) {
            float it, ik, ia;
            SolveLeg(p, s, rootRot, rootPos, &it, &ik, &ia);
            thigh += (it - thigh) * p.ik;
            knee += (ik - knee) * p.ik;
            ankle += (ia - ankle) * p.ik;
        }
        local[leg] = {mirror * p.thighOut[s], thigh, 0};
        local[leg + 1] = {0, knee, 0};
        local[leg + 2] = {0, ankle, 0};
    }
    // Each bone takes its parent's finished rotation and position, which works because parents
    // have lower indices.
    for (int b = 0; b < B_COUNT; ++b) {
        const int parent = BONES[b].parent;
        if (parent < 0) {
            f.rot[b] = rootRot;
            f.pos[b] = rootPos;
        } else {
            f.rot[b] = Mul(f.rot[parent], Euler(local[b]));
            f.pos[b] = f.pos[parent] + Apply(f.rot[parent], BONES[b].joint - BONES[parent].joint);
        }
    }
    return f;
}

// --- Mesh --------------------------------------------------------------------------------

struct Ring {
    V3 c;
    float ra, rb; // half sizes along the ring's back-pointing axis and across it
    // wB is boneB's share, from 0 to 1; boneA has the rest.
    int boneA, boneB;
    float wB;
};

// The three bone lists run parallel to body.rest, which is why vertices are added through Vertex
// alone.
struct Builder {
    Body body;
    std::vector<int> boneA, boneB;
    std::vector<float> wB;

    int Vertex(V3 p, const Ring &r)
    {
        body.rest.push_back(p);
        boneA.push_back(r.boneA);
        boneB.push_back(r.boneB);
        wB.push_back(r.wB);
        return static_cast<int>(body.rest.size()) - 1;
    }
    int TexCoord(EPart part, float u, float v)
    {
        // Maps u and v from 0..1 into the part's rectangle with a 2-texel margin, so texture
        // filtering at the edge doesn't pick up a neighbouring part. On the 128-wide torso u = 0
        // gives s = 2 and u = 1 gives 126. The unrounded u and v are kept beside the model in
        // matching order.
        const SkinRect &r = gPartRects[part];
        const float s = (r.x0 + 2) + (r.x1 - r.x0 - 4) * u;
        const float t = (r.y0 + 2) + (r.y1 - r.y0 - 4) * v;
        body.model.texCoords.push_back(
            {static_cast<int16_t>(std::lround(s)), static_cast<int16_t>(std::lround(t))});
        body.texCoordPart.push_back(part);
        body.texCoordU.push_back(u);
        body.texCoordV.push_back(v);
        return static_cast<int>(body.model.texCoords.size()) - 1;
    }
};

// A closed solid around a chain of rings; the first and last rings are single points. back
// says which way the texture seam faces.
void Lathe(Builder &b, EPart part, const std::vector<Ring> &rings, int segments, V3 back)
{
    // Needs at least three rings, since the end caps read the rings next to both poles.
    const int k = static_cast<int>(rings.size());
    std::vector<std::vector<int>> vid(k), tid(k);
    for (int r = 0; r < k; ++r) {
        // The axis direction at a ring comes from its neighbours on both sides, or from one side
        // at the ends, so rings tilt smoothly along a bent chain.
        const V3 t = Normalized(rings[std::min(r + 1, k - 1)].c - rings[std::max(r - 1, 0)].c);
        // The part of back that is perpendicular to the axis. It vanishes if back runs along the
        // chain, so the direction must be chosen to suit each solid.
        const V3 u = Normalized(back - t * Dot(back, t));
        const V3 w = Cross(t, u);
        const float v = static_cast<float>(r) / (k - 1);
        // A pole is one vertex but has a texture coordinate for each segment, placed at the middle
        // of the segment so that each cap triangle gets an even slice of the skin.
        if (r == 0 || r == k - 1) {
            vid[r].push_back(b.Vertex(rings[r].c, rings[r]));
            for (int j = 0; j < segments; ++j)
                tid[r].push_back(b.TexCoord(part, (j + 0.5f) / segments, v));
            continue;
        }
        for (int j = 0; j < segments; ++j) {
            const float a = 2 * PI * j / segments;
            vid[r].push_back(b.Vertex(
                rings[r].c + u * (rings[r].ra * std::cos(a)) + w * (rings[r].rb * std::sin(a)), rings[r]));
        }
        // The extra column lies on the same vertices as the first but has u = 1. A torso ring has
        // 14 vertices and 15 texture coordinates; without the last one, the closing segment would
        // squeeze the whole skin in backwards.
        for (int j = 0; j <= segments; ++j) // one more column: the seam
            tid[r].push_back(b.TexCoord(part, static_cast<float>(j) / segments, v));
    }
    std::vector<Md2Triangle> tris;
    for (int j = 0; j < segments; ++j) {
        // Vertex indices wrap round at the seam, while texture indices go on to j + 1.
        const int j1 = (j + 1) % segments;
        tris.push_back({{vid[0][0], vid[1][j], vid[1][j1]}, {tid[0][j], tid[1][j], tid[1][j + 1]}});
        // Two triangles per segment between neighbouring inner rings; the poles are handled
        // separately. The torso's 13 rings give 10 such bands, so 280 triangles plus 28 in the
        // caps.
        for (int r = 1; r + 2 < k; ++r) {
            tris.push_back(
                {{vid[r][j], vid[r + 1][j], vid[r + 1][j1]}, {tid[r][j], tid[r + 1][j], tid[r + 1][j + 1]}});
            tris.push_back(
                {{vid[r][j], vid[r + 1][j1], vid[r][j1]}, {tid[r][j], tid[r + 1][j + 1], tid[r][j + 1]}});
        }
        tris.push_back({{vid[k - 1][0], vid[k - 2][j1], vid[k - 2][j]},
                        {tid[k - 1][j], tid[k - 2][j + 1], tid[k - 2][j]}});
    }
    // MD2 triangles run clockwise seen from outside, i.e. the signed volume comes out negative.
    double volume = 0;
    // The sum is six times the signed volume. Because the solid is closed, its sign does not
    // depend on where the origin lies.
    for (const Md2Triangle &t : tris)
        volume += Dot(b.body.rest[t.vertex[0]], Cross(b.body.rest[t.vertex[1]], b.body.rest[t.vertex[2]]));
    // Which way the triangles come out depends on the ring order, so the whole solid is flipped
    // when needed. Texture corners are swapped along with the vertices to keep them paired.
    for (Md2Triangle &t : tris) {
        if (volume > 0) {
            std::swap(t.vertex[1], t.vertex[2]);
            std::swap(t.texCoord[1], t.texCoord[2]);
        }
        b.body.model.triangles.push_back(t);
        b.body.triangleTexPart.push_back(part);
    }
}

// Without a second bone, boneB repeats boneA, because BuildBody looks up both bones even when the
// weight is 0.
Ring R(float x, float y, float z, float ra, float rb, int a, int bb = -1, float w = 0)
{
    return {{x, y, z}, ra, rb, a, bb < 0 ? a : bb, w};
}

void BuildMesh(Builder &b)
{
    // The feet and nose run mostly forward, almost parallel to back, so they use down instead;
    // this also hides their seams underneath.
    const V3 back = {-1, 0, 0}, down = {0, 0, -1};
    // Rings at the bends are shared half and half between two bones, so the skin stretches there
    // and does not crease at one edge.
    Lathe(b, E_TORSO,
          {R(0.5f, 0, -7.5f, 0, 0, B_PELVIS), R(0.5f, 0, -6.5f, 3, 4, B_PELVIS),
           R(0.3f, 0, -4.5f, 5.5f, 7.5f, B_PELVIS), R(0.5f, 0, -1, 7, 9, B_PELVIS),
           R(1.5f, 0, 3, 9, 10.5f, B_PELVIS, B_SPINE, 0.5f), R(2, 0, 7, 10, 11, B_SPINE),
           R(1, 0, 11, 9, 11.5f, B_SPINE, B_CHEST, 0.5f), R(0, 0, 15, 7.5f, 12.5f, B_CHEST),
           R(-0.5f, 0, 18.5f, 6.5f, 12.5f, B_CHEST), R(-0.5f, 0, 21, 5.5f, 10, B_CHEST),
           R(0, 0, 23, 4, 6, B_CHEST), R(0.5f, 0, 25, 3.5f, 4, B_CHEST, B_HEAD, 0.5f),
           R(0.5f, 0, 26.5f, 0, 0, B_HEAD)},
          14, back);
    Lathe(b, E_HEAD,
          {R(2.5f, 0, 21.3f, 0, 0, B_HEAD), R(3, 0, 22.2f, 3.4f, 3.8f, B_HEAD),
           R(2.6f, 0, 24, 5.3f, 5.2f, B_HEAD), R(1.8f, 0, 26, 5.6f, 5.3f, B_HEAD),
           R(1.2f, 0, 28, 5.1f, 5, B_HEAD), R(0.8f, 0, 29.8f, 3.9f, 4, B_HEAD),
           R(0.8f, 0, 31, 2.1f, 2.3f, B_HEAD), R(0.8f, 0, 31.6f, 0, 0, B_HEAD)},
          12, back);
    // m mirrors the y coordinates. Lathe corrects the winding itself, so both sides can use the
    // same ring order.
    for (int s = 0; s < 2; ++s) {
        const float m = s == 0 ? 1.0f : -1.0f;
        Lathe(b, s == 0 ? E_EAR_L : E_EAR_R,
              {R(1, 4.5f * m, 27, 0, 0, B_HEAD), R(1, 6.2f * m, 27.5f, 1.6f, 1.0f, B_HEAD),
               R(0.4f, 7.8f * m, 28.3f, 1.2f, 0.7f, B_HEAD), R(-0.2f, 9.2f * m, 29.2f, 0, 0, B_HEAD)},
              6, back);
        Lathe(b, s == 0 ? E_TUSK_L : E_TUSK_R,
              {R(6.4f, 2.6f * m, 22.8f, 0, 0, B_HEAD), R(7.0f, 2.7f * m, 23.8f, 0.65f, 0.65f, B_HEAD),
               R(7.5f, 2.95f * m, 25.1f, 0.38f, 0.38f, B_HEAD), R(7.8f, 3.1f * m, 26.0f, 0, 0, B_HEAD)},
              5, back);
        const int ua = s == 0 ? B_UPPERARM_L : B_UPPERARM_R;
        Lathe(b, s == 0 ? E_ARM_L : E_ARM_R,
              {R(-0.5f, 11.5f * m, 22.5f, 0, 0, ua), R(-0.5f, 12.3f * m, 20.5f, 4.3f, 4.3f, ua),
               R(-0.5f, 13 * m, 17, 4.6f, 4.4f, ua), R(-0.5f, 13.7f * m, 12.5f, 3.9f, 3.8f, ua),
               R(-0.5f, 14.5f * m, 7, 3.3f, 3.3f, ua, ua + 1, 0.5f), R(0, 15 * m, 3, 3.9f, 3.7f, ua + 1),
               R(0.4f, 15.4f * m, -1.3f, 3.1f, 3.0f, ua + 1), R(0.5f, 15.5f * m, -2.8f, 0, 0, ua + 1)},
              8, back);
        // The hand starts at z = -2.3, inside the forearm that ends at -2.8. The solids aren't
        // joined, and this overlap covers the gap when the wrist turns.
        Lathe(b, s == 0 ? E_HAND_L : E_HAND_R,
              {R(0.5f, 15.6f * m, -2.3f, 0, 0, ua + 2), R(0.8f, 15.8f * m, -3.8f, 3.2f, 2.6f, ua + 2),
               R(1.1f, 16 * m, -6.4f, 3.7f, 2.9f, ua + 2), R(0.9f, 16 * m, -8.9f, 3.0f, 2.5f, ua + 2),
               R(0.6f, 16 * m, -10.2f, 0, 0, ua + 2)},
              8, back);
        const int th = s == 0 ? B_THIGH_L : B_THIGH_R;
        Lathe(b, s == 0 ? E_LEG_L : E_LEG_R,
              {R(0, 5.5f * m, 0, 0, 0, th), R(0, 5.7f * m, -3, 5.5f, 5.5f, th),
               R(0.5f, 6 * m, -7, 5.2f, 5.2f, th), R(1, 6.3f * m, -11, 4.3f, 4.3f, th),
               R(1.2f, 6.5f * m, -13.5f, 3.8f, 3.8f, th, th + 1, 0.5f),
               R(0.8f, 6.8f * m, -16.5f, 4.1f, 4.0f, th + 1), R(0.2f, 7 * m, -20, 3.1f, 3.1f, th + 1),
               R(0, 7 * m, -21.8f, 2.8f, 2.8f, th + 1), R(0, 7 * m, -22.8f, 0, 0, th + 1)},
              8, back);
        // With down as the ring axis, ra is the half height: centre -22.1 minus 1.9 puts the
        // heel's sole at about -24.
        Lathe(b, s == 0 ? E_FOOT_L : E_FOOT_R,
              {R(-3.6f, 7 * m, -22.2f, 0, 0, th + 2), R(-2.6f, 7 * m, -22.1f, 1.9f, 2.7f, th + 2),
               R(0.5f, 7.2f * m, -21.8f, 2.3f, 3.2f, th + 2), R(3.5f, 7.4f * m, -22.5f, 1.6f, 3.4f, th + 2),
               R(5.5f, 7.5f * m, -22.9f, 1.0f, 3.0f, th + 2), R(6.5f, 7.5f * m, -23.1f, 0, 0, th + 2)},
              8, down);
    }
    Lathe(b, E_NOSE,
          {R(6.6f, 0, 26.6f, 0, 0, B_HEAD), R(7.5f, 0, 26.1f, 1.5f, 1.7f, B_HEAD),
           R(8.4f, 0, 25.4f, 1.1f, 1.4f, B_HEAD), R(8.9f, 0, 24.9f, 0, 0, B_HEAD)},
          6, down);
}

std::string FrameName(const Animation &a, int i)
{
    char num[8];
    // Frames are numbered from 1: stand01, run1, and pain101 for the first frame of pain1.
    std::snprintf(num, sizeof num, a.digits == 2 ? "%02d" : "%d", i + 1);
    return std::string(a.name) + num;
}

} // namespace

Body BuildBody()
{
    Builder b;
    BuildMesh(b);
    Body &body = b.body;
    body.model.skinWidth = body.model.skinHeight = SKIN_SIZE;
    body.model.skins = {"models/monsters/ogre/skin.pcx"};

    // Smooth rest normals for the painter's shading.
    body.restNormal.assign(body.rest.size(), V3{0, 0, 0});
    // Each face adds a unit normal to its three corners, so small and large faces count equally.
    // With clockwise winding, this order of the cross product points outward.
    for (const Md2Triangle &t : body.model.triangles) {
        const V3 a = body.rest[t.vertex[0]], m = body.rest[t.vertex[1]], c = body.rest[t.vertex[2]];
        const V3 n = Normalized(Cross(a - m, c - m));
        for (int k = 0; k < 3; ++k)
            body.restNormal[t.vertex[k]] = body.restNormal[t.vertex[k]] + n;
    }
    for (V3 &n : body.restNormal)
        n = Normalized(n);

    // Every frame lists its vertices in the order of body.rest, which lets one triangle list serve
    // them all.
    for (int a = 0; a < static_cast<int>(sizeof ANIMATIONS / sizeof ANIMATIONS[0]); ++a)
        for (int i = 0; i < ANIMATIONS[a].frames; ++i) {
            const Frame f = Pose2Frame(AnimationPose(a, i, ANIMATIONS[a].frames));
            Md2Frame out;
            out.name = FrameName(ANIMATIONS[a], i);
            out.positions.reserve(body.rest.size());
            for (size_t v = 0; v < body.rest.size(); ++v) {
                const int ba = b.boneA[v], bb = b.boneB[v];
                // Takes the vertex relative to the bone's rest joint, rotates it and adds the
                // joint's posed position. Doing this for both bones and mixing by wB puts an elbow
                // vertex with weight 0.5 halfway between the two results.
                const V3 pa = f.pos[ba] + Apply(f.rot[ba], body.rest[v] - BONES[ba].joint);
                const V3 pb = f.pos[bb] + Apply(f.rot[bb], body.rest[v] - BONES[bb].joint);
                const V3 p = pa + (pb - pa) * b.wB[v];
                out.positions.push_back({p.x, p.y, p.z});
            }
            body.model.frames.push_back(std::move(out));
        }
    return body;
}

} // namespace ogre
