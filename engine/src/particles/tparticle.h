// TParticle: the particle system's registry of emitters (containers) and the default description
// of each effect type, read from text files; it hands containers to the effect handlers of
// tparticleeffects.h when they are added and each frame when they are drawn.
//
// The default list, the container list and the shape list are process-wide: every TParticle
// shares them, they exist while the engine library is loaded, and Release empties them.
//
//   TTimer timer;
//   TParticle particles(&timer);
//   particles.Init();                  // six default records, types 1 to 6 in order
//   IParticleContainer smoke;          // owns a new, empty particle array
//   smoke.type = TParticle::E_SMOKE;
//   smoke.position = IVector3D(10, 0, 5);
//   particles.Add(&smoke);             // smoke handler's Init, then a copy is registered
//   per frame: particles.Render(&a, &b);
//   particles.Release();               // all three lists empty; Init again before Add
//
// Configuration files: "data//config//particles//<type>//<type>.cfg" (bitmapped_explosions,
// bubbles, rain, smoke, snow, sparks), one item a line, at most 255 characters (the rest of a
// longer line is skipped), LF or CR LF, keywords compared exactly:
//    1      texture file under "data//textures//particles//", loaded as TGA with mip-maps; for
//           bitmapped explosions the name follows "data//textures//particles" directly, so
//           it starts with its own separator ("//boom.tga")
//    2, 3   first and second function: E_SIN, E_COS, E_TAN or E_RAND; anything else: none
//    4-15   twelve numbers into values[0].x ... values[3].z (read like atof)
//    16     an integer (read like atoi)
//    17-    the type's own lines (tparticleeffects.h)
// A file that is missing or ends early is reported in one line on stderr; its record is still
// appended, so entry type - 1 keeps meaning the type, with every field it did not read zero.
#pragma once

#include <memory>
#include <vector>

#include "tparticleeffects.h"
#include "tvector.h"

class TTexture;
class TTimer;

// One particle; the engine neither creates nor reads particles.
struct IParticle {
    float life;         // life left, in the program's units (seconds by convention)
    IVector3D position; // where it is, in world units
    IVector3D velocity; // world units per unit of time
    IVector3D color;    // red, green, blue, 0 to 1
    float size;         // edge length in world units
    float fade;         // life lost per unit of time
    int state;          // the program's own state flag
};

// One emitter as the caller describes it. The particle array is shared by every copy of the
// record (the registered copy included) and freed with the last of them, whichever that is.
// Besides the array only position and type are read by the engine.
struct IParticleContainer {
    IParticleContainer() : particles(std::make_shared<std::vector<IParticle>>()) {}

    // Non-zero when position (exactly, all three components) and type are equal.
    int operator==(const IParticleContainer &other) const;

    std::shared_ptr<std::vector<IParticle>> particles; // the particles, shared by the copies
    int count;          // particles wanted; the program's (uninitialised by the constructor)
    IVector3D position; // where the emitter is, in world units
    IVector3D velocity; // the emitter's own motion; the program's
    IVector3D spread;   // how far particles scatter from position; the program's
    int type;           // one of TParticle's E_ constants, 1 to 7
    float rate;         // particles emitted per unit of time; the program's
    float lifetime;     // a particle's life; the program's
    float size;         // a particle's size; the program's
    int user;           // free for the program
};

// Twelve points and five values of a particle shape; kept in a list that nothing fills yet.
struct IParticleShape {
    IVector3D points[12]; // the shape's points
    float values[5];      // the shape's parameters
};

// The default description of one effect type, as read from its configuration file.
struct IParticleDefaultInfo {
    double (*firstFunction)(double);  // sin, cos, tan or none (line 2)
    double (*secondFunction)(double); // the same for line 3
    int firstKind;                    // 1 E_SIN, 2 E_COS, 3 E_TAN, 4 E_RAND, 0 no keyword
    int secondKind;                   // the same for line 3
    IVector3D values[4];              // lines 4 to 15
    long texture;                     // texture name of line 1's file, 0 when the file had no line 1
    int intValue;                     // line 16
    // The type's default record (types 1 to 4; null for snow and sparks). It belongs to the
    // default list: copies of this record share it and must not free it.
    void *extra;
};

class TParticle
{
  public:
    static const int E_BITMAPPEDEXPLOSION = 1; // explosions drawn from an animated sheet
    static const int E_BUBBLES = 2;            // rising bubbles
    static const int E_RAIN = 3;               // falling rain
    static const int E_SMOKE = 4;              // rising smoke
    static const int E_SNOW = 5;               // falling snow
    static const int E_SPARKS = 6;             // sparks
    static const int E_MANUAL = 7;             // registered, never handed to a handler

    // A system on the clock timer (not owned; null is reported by assertion), with its own
    // texture loader.
    explicit TParticle(TTimer *timer);
    ~TParticle(); // leaves the process-wide lists as they are
    // Copies share the texture loader and the timer.
    TParticle(const TParticle &) = default;
    TParticle &operator=(const TParticle &) = default; // shares the other's loader and timer

    // Reads the six configuration files, types 1 to 6, appending one default record each.
    void Init();
    // Calls the type's handler Init with the caller's container and the type's default record
    // (when one is loaded), then registers a copy of the container. Null is reported by assertion
    // and adds nothing.
    void Add(IParticleContainer *p);
    // Hands every registered container of types 2 to 6 to its handler's Render, in order.
    // The vectors are not used yet. A handler may Add from its Render: the container it was
    // handed stays where it is, and the new one is drawn from the next frame on.
    void Render(const IVector3D *a, const IVector3D *b);
    // Empties the container list, the default list (freeing the type records) and the shape list.
    void Release();

    // Read access to the process-wide lists. A container pointer stays valid until an entry is
    // removed (Remove, Release); a default pointer until the default list next changes.
    static int GetDefaultCount();                             // default records loaded (0 to 6 after Init)
    static const IParticleDefaultInfo *GetDefault(int index); // null outside the list
    static int GetContainerCount();                           // registered containers
    static IParticleContainer *GetContainer(int index);       // null outside the list
    static int GetShapeCount();                               // shapes listed (always 0 today)

    TParticleBitmappedExplosions m_BitmappedExplosions; // handler of type 1
    TParticleBubbles m_Bubbles;                         // handler of type 2
    TParticleRain m_Rain;                               // handler of type 3
    TParticleSmoke m_Smoke;                             // handler of type 4
    TParticleSnow m_Snow;                               // handler of type 5
    TParticleSparks m_Sparks;                           // handler of type 6
    std::shared_ptr<TTexture> m_pTexture;               // the loader of the effects' textures
    TTimer *m_pTimer;                                   // not owned

  protected:
    // Reads one configuration file of the type and appends its default record.
    void Init(const char *fn, int type);
    // Erases the registered container p points at; a pointer that is not one of the list's
    // entries is reported by assertion and erases nothing.
    void Remove(IParticleContainer *p);
};
