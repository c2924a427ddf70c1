// TSound3D: 3D sample playback through the sound layer. It lists the machine's sound drivers,
// opens one, loads WAV samples, plays them in 3D with environment reverb, mutes and pauses
// them, and writes everything it does to the shared debug log "TSound3D - Debug.txt" in the
// current directory (opened by the first object, closed when the last one goes).
//
//   TSound3D sound;
//   ISound3DDriver d = {};
//   d.m_OutputKind = 1;             // 1 device default, 2 plain stereo, 3 headphones (HRTF)
//   sound.GetDriver(nullptr, &d);   // fills the driver list and logs it
//   sound.Init(nullptr, &d);        // opens driver d.m_DriverIndex
//   ISound3DSample s;               // constructed at the origin, at rest
//   std::strcpy(s.m_FileName, "bell.wav");
//   sound.Load(&s);                 // a file that cannot be loaded is logged; s then does nothing
//   sound.Play(&s);                 // at s.m_Position, heard from where Update put the listener
//   sound.ChangeEnvironment(8);     // 1..26 select a reverb environment
//   sound.Release(&s);
//   sound.Release();                // gives the sound output back
//
// The sound output is shared with TMusic, in either order: Init opens it or joins it, and it
// stays open until every user has released it (its output kind and driver are those of the
// first). Samples still loaded at Release() go when the last user closes the output, and go on
// playing until then: release them first.
//
// Coordinates are left-handed: +x right, +y up, +z forward.
#pragma once

#include "tvector.h"

struct FSOUND_SAMPLE;

// Sizes of the records' arrays.
enum {
    TSOUND3D_MAX_DRIVERS = 8,   // drivers listed at most
    TSOUND3D_DRIVER_NAME = 256, // bytes of a driver name, the terminating zero included
    TSOUND3D_FILE_NAME = 270    // bytes of a sample's file name
};

// Driver choice (in) and list (out).
struct ISound3DDriver {
    int m_NumDrivers;    // drivers listed, at most TSOUND3D_MAX_DRIVERS
    int m_OutputKind;    // 1, 2 or 3
    unsigned int m_Caps; // capability flags of the last driver listed
    int m_DriverIndex;   // driver Init opens
    char m_DriverName[TSOUND3D_MAX_DRIVERS][TSOUND3D_DRIVER_NAME]; // zero-terminated, cut to fit
};

// One sample and the channel of its last Play.
struct ISound3DSample {
    ISound3DSample()
        : m_pSample(nullptr), m_FileName(), m_Channel(0), m_Position(0, 0, 0), m_Velocity(0, 0, 0)
    {
    }

    FSOUND_SAMPLE *m_pSample;            // null when not loaded
    char m_FileName[TSOUND3D_FILE_NAME]; // zero-terminated
    int m_Channel;                       // the channel of the last Play (0: none)
    IVector3D m_Position;                // where it sounds, in world units; read by Play
    IVector3D m_Velocity;                // its motion, world units per second (for the Doppler shift)
};

// Where the listener is, how it moves and which way it faces.
struct ISound3DListener {
    ISound3DListener() : m_Id(0), m_Position(0, 0, 0), m_Velocity(0, 0, 0), m_Forward(0, 0, 1), m_Top(0, 1, 0)
    {
    }

    int m_Id;             // which listener; there is one
    IVector3D m_Position; // world units
    IVector3D m_Velocity; // world units per second
    IVector3D m_Forward;  // the way it faces; need not be unit length
    IVector3D m_Top;      // its up direction; need not be unit length
};

class TSound3D
{
  public:
    TSound3D(); // opens the shared log if it is the first; the output stays closed until Init
    // Takes the other's listener, but not its hold on the output: Init it to play.
    TSound3D(const TSound3D &other);
    ~TSound3D(); // closes the log if it is the last; does not give the output back (Release does)
    TSound3D &operator=(const TSound3D &other); // takes the other's listener

    // Every call given a null record reports it by assertion and does nothing.
    // Fills the driver list of p (names cut to fit, at most eight) for p->m_OutputKind; opens
    // nothing.
    void GetDriver(void *hWnd, ISound3DDriver *p);
    // Opens the sound output (44100 Hz) on driver p->m_DriverIndex with output kind
    // p->m_OutputKind, or joins it when it is open (keeping its driver and kind, logged).
    void Init(void *hWnd, const ISound3DDriver *p);
    // Loads p->m_FileName as a looping 3D sample (full volume up to 4 units away, quieter up to
    // 100); a file that is missing or no sound is reported on stderr and leaves it unloaded.
    void Load(ISound3DSample *p);
    // Plays p at its position and velocity on a free channel, with distance-driven reverb, and
    // selects reverb environment 8; an unloaded sample does nothing.
    void Play(ISound3DSample *p);
    void Mute(const ISound3DSample *p);  // mutes the sample's channel, or unmutes it when muted
    void Pause(const ISound3DSample *p); // pauses the sample's channel, or resumes it when paused
    // Gives the output back, when Init took it; the last user's Release closes it, with every
    // sample still loaded.
    void Release();
    // Stops and frees the sample; it is unloaded afterwards, so a second call does nothing.
    void Release(ISound3DSample *p);
    // Moves the listener (and remembers it for the next Play).
    void Update(const ISound3DListener *p);
    // Selects reverb environment type, 1 to 26: the sound layer's environment type - 1 (so 8 is
    // the layer's 7); type 14, and any number outside 1 to 26, keeps the environment there is.
    void ChangeEnvironment(int type);

    // The text for a sound-layer error code.
    static const char *ErrorText(int code);

    void *m_hWnd; // the window handle last given; unused

  private:
    // Play hears the sound from here: the origin facing +z until Update moves it.
    ISound3DListener m_Listener;
    bool m_HoldsLayer; // Init opened (or joined) the sound layer; Release() gives it back
};

// The library's other sound class: nothing but construction, destruction and assignment.
class TSound
{
  public:
    TSound();                               // does nothing
    ~TSound();                              // does nothing
    TSound &operator=(const TSound &other); // does nothing
};
