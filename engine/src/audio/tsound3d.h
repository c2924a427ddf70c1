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

enum { TSOUND3D_MAX_DRIVERS = 8, TSOUND3D_DRIVER_NAME = 256, TSOUND3D_FILE_NAME = 270 };

// Driver choice (in) and list (out).
struct ISound3DDriver {
    int m_NumDrivers;    // drivers listed, at most TSOUND3D_MAX_DRIVERS
    int m_OutputKind;    // 1, 2 or 3
    unsigned int m_Caps; // capability flags of the last driver listed
    int m_DriverIndex;   // driver Init opens
    char m_DriverName[TSOUND3D_MAX_DRIVERS][TSOUND3D_DRIVER_NAME];
};

// One sample and the channel of its last Play.
struct ISound3DSample {
    ISound3DSample()
        : m_pSample(nullptr), m_FileName(), m_Channel(0), m_Position(0, 0, 0), m_Velocity(0, 0, 0)
    {
    }

    FSOUND_SAMPLE *m_pSample;            // null when not loaded
    char m_FileName[TSOUND3D_FILE_NAME]; // zero-terminated
    int m_Channel;
    IVector3D m_Position;
    IVector3D m_Velocity;
};

// Where the listener is, how it moves and which way it faces.
struct ISound3DListener {
    ISound3DListener() : m_Id(0), m_Position(0, 0, 0), m_Velocity(0, 0, 0), m_Forward(0, 0, 1), m_Top(0, 1, 0)
    {
    }

    int m_Id; // which listener; there is one
    IVector3D m_Position;
    IVector3D m_Velocity;
    IVector3D m_Forward;
    IVector3D m_Top;
};

class TSound3D
{
  public:
    TSound3D();
    TSound3D(const TSound3D &other);
    ~TSound3D();
    TSound3D &operator=(const TSound3D &other);

    void GetDriver(void *hWnd, ISound3DDriver *p);
    void Init(void *hWnd, const ISound3DDriver *p);
    void Load(ISound3DSample *p);
    void Play(ISound3DSample *p);
    void Mute(const ISound3DSample *p);
    void Pause(const ISound3DSample *p);
    void Release();
    void Release(ISound3DSample *p);
    void Update(const ISound3DListener *p);
    void ChangeEnvironment(int type);

    // The text for a sound-layer error code.
    static const char *ErrorText(int code);

    void *m_hWnd;

  private:
    // Play hears the sound from here: the origin facing +z until Update moves it.
    ISound3DListener m_Listener;
    bool m_HoldsLayer; // Init opened (or joined) the sound layer; Release() gives it back
};

// The library's other sound class: nothing but construction, destruction and assignment.
class TSound
{
  public:
    TSound();
    ~TSound();
    TSound &operator=(const TSound &other);
};
