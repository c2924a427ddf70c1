// The tunnel and cloud strobe, and the textures it shares with the spinning ring. The state
// records are open so tests and benchmarks can set and read them.
#pragma once

#include "tvector.h"

struct GLUquadric;

// Degrees to radians as the tunnel has always turned them (a hair off pi/180).
constexpr double STROBE_DEGREE = 0.017453278435601127;

// Loaded at start-up; the spinning ring draws with them too.
struct IStoneTextures {
    long cloudGrey[3];
    long stone;
};

struct IStrobeSprite {
    IStrobeSprite *prev, *next;
    IVector3D position, velocity;
    float life; // set to 1, never read
};

// Doubly linked, with a sentinel; oldest first. Only grows; freed at exit.
class TStrobeSpriteList
{
  public:
    TStrobeSpriteList();
    ~TStrobeSpriteList();
    TStrobeSpriteList(const TStrobeSpriteList &) = delete;
    TStrobeSpriteList &operator=(const TStrobeSpriteList &) = delete;

    void Append(const IVector3D &position, const IVector3D &velocity);
    void Clear();
    int Count() const { return m_Count; }
    IStrobeSprite *First() { return m_Sentinel.next; }
    const IStrobeSprite *End() const { return &m_Sentinel; }

  private:
    IStrobeSprite m_Sentinel;
    int m_Count = 0;
};

struct IStrobeState {
    float phase;         // seconds into the one-second strobe cycle
    float corridorAngle; // degrees
    double segmentStep;  // degrees per corridor wall segment
    float ribbonAngle;   // degrees
    float spawnTimer;    // seconds since the last sprite
    int corridorFrames;  // frames drawn by each half, for inspection
    int ribbonFrames;
};

extern IStoneTextures gStoneTextures;
extern IStrobeState gStrobeState;
extern TStrobeSpriteList gStrobeSprites;
extern GLUquadric *gStrobeQuadric;

void SceneCorridor();
void SceneRibbon();
