/*
 * Plays positioned, looping samples through the FSOUND layer and writes what it does to a log
 * shared by all TSound3D objects. Init takes a hold on the layer, Load puts a sample into the
 * caller's record, and Play starts it and notes its channel there, which Mute and Pause then act
 * on. Release with a record frees the sample; without one it gives the layer back. The listener
 * from the last Update is kept, and Play sends it again.
 */
#include "tsound3d.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fsound.h"
#include "qorassert.h"

// Given to QOR_ASSERT_AT in place of __FILE__, so an assertion reports this path.
static const char *const SOUND3D_FILE = "src\\TSound3D.cpp";
static const char *const LOG_NAME = "TSound3D - Debug.txt";

// A negative env means that the type changes nothing; the other values go to the layer in this
// order.
struct IReverbPreset {
    int env;
    float volume, decay, damping;
};

// Indexed by type - 1; type 14 has no environment.
static const IReverbPreset REVERB_PRESETS[26] = {
    {0, 0.5f, 1.493f, 0.5f},       {1, 0.25f, 0.1f, 0.0f},       {2, 0.417f, 0.4f, 0.666f},
    {3, 0.653f, 1.499f, 0.166f},   {4, 0.208f, 0.478f, 0.0f},    {5, 0.5f, 2.309f, 0.888f},
    {6, 0.403f, 4.279f, 0.5f},     {7, 0.5f, 3.961f, 0.5f},      {8, 0.5f, 2.886f, 1.304f},
    {9, 0.361f, 7.284f, 0.332f},   {10, 0.5f, 10.0f, 0.3f},      {11, 0.153f, 0.259f, 2.0f},
    {12, 0.361f, 1.493f, 0.0f},    {-1, 0.0f, 0.0f, 0.0f},       {14, 0.25f, 1.752f, 0.776f},
    {15, 0.111f, 3.145f, 0.472f},  {16, 0.111f, 2.767f, 0.224f}, {17, 0.194f, 7.841f, 0.472f},
    {18, 1.0f, 1.499f, 0.5f},      {19, 0.097f, 2.767f, 0.224f}, {20, 0.208f, 1.652f, 1.5f},
    {21, 0.652f, 2.886f, 0.25f},   {22, 1.0f, 1.499f, 0.0f},     {23, 0.875f, 8.392f, 1.388f},
    {24, 0.139f, 17.234f, 0.666f}, {25, 0.486f, 7.563f, 0.806f},
};

// Indexed by the layer's error code, so the order is fixed; ErrorText checks the range against the
// same 20.
static const char *const ERROR_TEXTS[20] = {
    "No errors",
    "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
    "This command failed because FSOUND_Init was not called",
    "Error initializing output device.",
    "The output device is already in use and cannot be reused.",
    "Playing the sound failed.",
    "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
    "Error setting cooperative level for hardware.",
    "Error creating hardware sound buffer.",
    "File not found",
    "Unknown file format",
    "Error loading file",
    "Not enough memory ",
    "The version number of this file format is not supported",
    "Incorrect mixer selected",
    "An invalid parameter was passed to this function",
    "Tried to use an EAX command on a non EAX enabled channel or output.",
    "Tried to use an advanced EAX2 command on a non EAX2 enabled channel or output.",
    "Failed to allocate a new channel",
    "Recording not supported on this device",
};

// flag is a bit mask, so one driver can log several lines: caps of 19 (16 + 2 + 1) match the
// first, second and fifth entries.
struct ICapsLine {
    unsigned int flag;
    const char *text;
};

static const ICapsLine CAPS_LINES[] = {
    {1, "           * Driver supports hardware 3D sound"},
    {2, "           * Driver supports EAX reverb"},
    {4, "           * Driver supports hardware 3d geometry processing with occlusions"},
    {8, "           * Driver supports hardware 3d geometry processing with reflections"},
    {16, "  * Driver supports EAX 2.0 reverb"},
};

// Indexed by the value of FSOUND_GetMixer; for the null entries Init logs no mixer line.
static const char *const MIXER_NAMES[8] = {
    nullptr, "TSOUND3D_MIXER_BLENDMODE",   "TSOUND3D_MIXER_MMXP5",         "TSOUND3D_MIXER_MMXP6",
    nullptr, "TSOUND3D_MIXER_QUALITY_FPU", "TSOUND3D_MIXER_QUALITY_MMXP5", "TSOUND3D_MIXER_QUALITY_MMXP6",
};

// The log is shared by every object; it stays open while any exists.
static FILE *gSound3DLog = nullptr;
// Goes up in both constructors and down in the destructor; the log is closed when it returns to 0.
static int gSound3DObjects = 0;

namespace
{

void Log(const std::string &line)
{
    // A log that cannot be written must not stop the sound.
    if (!gSound3DLog)
        return;
    // Passed as an argument, not as the format, so a percent sign in a file or driver name prints
    // as it is.
    std::fprintf(gSound3DLog, "%s\n", line.c_str());
    // Flushed line by line, so the log is complete up to the last call even if the program then
    // crashes.
    std::fflush(gSound3DLog);
}

void Attach()
{
    // Counts every object, but only the first tries to open the file. Mode "w" empties it, so a
    // log begins afresh whenever the count leaves 0.
    if (gSound3DObjects++ == 0 && !gSound3DLog)
        gSound3DLog = std::fopen(LOG_NAME, "w");
}

// Output kinds 1, 2, 3 are the layer's output codes 2, 1, 3; 0 for any other.
int OutputCode(int kind)
{
    switch (kind) {
    case 1:
        return FSOUND_OUTPUT_DEFAULT;
    case 2:
        return FSOUND_OUTPUT_STEREO;
    case 3:
        return FSOUND_OUTPUT_HRTF;
    default:
        return 0;
    }
}

// The version check and output selection that open GetDriver and Init; false when either fails.
bool Prepare(const char *caller, int kind)
{
    // An exact comparison that relies on the f suffix: 3.2 as a double differs from 3.2f and would
    // never match.
    if (FSOUND_GetVersion() != 3.2f) {
        Log(std::string(caller) + " - Using a wrong version of the FMOD .dll");
        return false;
    }
    // Resolved before FSOUND_SetOutput, so an unknown kind leaves the layer's output setting
    // alone.
    const int code = OutputCode(kind);
    if (code == 0) {
        Log(std::string(caller) + " - Output device not supported");
        return false;
    }
    FSOUND_SetOutput(code);
    return true;
}

// The record's name up to its terminator or its end, whichever comes first.
std::string FileNameOf(const ISound3DSample *p)
{
    return std::string(p->m_FileName, strnlen(p->m_FileName, sizeof p->m_FileName));
}

} // namespace

TSound3D::TSound3D() : m_hWnd(nullptr), m_HoldsLayer(false)
{
    // Must come before the Log call, which drops its line while no log is open.
    Attach();
    Log("TSound3D - Constructor Called");
}

// A copy counts as an object for the log but does not hold the layer, so its Release() cannot
// close what the original opened.
TSound3D::TSound3D(const TSound3D &other)
    : m_hWnd(other.m_hWnd), m_Listener(other.m_Listener), m_HoldsLayer(false)
{
    Attach();
}

// Gives up only this object's share of the log; the hold on the layer is given back by Release()
// alone.
TSound3D::~TSound3D()
{
    if (--gSound3DObjects == 0 && gSound3DLog) {
        std::fclose(gSound3DLog);
        gSound3DLog = nullptr;
    }
}

// m_HoldsLayer is left as it was on both sides: a hold belongs to the object whose Init took it,
// and copying it would lead to one FSOUND_Close too many.
TSound3D &TSound3D::operator=(const TSound3D &other)
{
    m_hWnd = other.m_hWnd;
    m_Listener = other.m_Listener;
    return *this;
}

const char *TSound3D::ErrorText(int code)
{
    // Never returns null, so callers can append the result to a string or print it without a
    // check.
    return code >= 0 && code < 20 ? ERROR_TEXTS[code] : "Unknown error";
}

// Reads m_OutputKind from the record and fills in the driver fields. When Prepare fails, the
// record stays as the caller passed it.
void TSound3D::GetDriver(void *hWnd, ISound3DDriver *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return; // the person chose to continue
    m_hWnd = hWnd;
    if (!Prepare("TSound3D::GetDriver()", p->m_OutputKind))
        return;
    // The record has room for eight names of 255 characters: the rest is cut off.
    int count = FSOUND_GetNumDrivers();
    if (count > TSOUND3D_MAX_DRIVERS)
        count = TSOUND3D_MAX_DRIVERS;
    // A negative count from the layer is stored as 0, and the loop then does not run.
    p->m_NumDrivers = count > 0 ? count : 0;
    for (int i = 0; i < p->m_NumDrivers; ++i) {
        const char *name = FSOUND_GetDriverName(i);
        std::snprintf(p->m_DriverName[i], TSOUND3D_DRIVER_NAME, "%s", name ? name : "");
        unsigned int caps = 0;
        FSOUND_GetDriverCaps(i, &caps);
        p->m_Caps = caps;
        Log("TSound3D::GetDriver() - Supported Driver " + std::to_string(i) + ") " + p->m_DriverName[i]);
        for (const ICapsLine &line : CAPS_LINES)
            if (caps & line.flag)
                Log(line.text);
    }
    // Listing opens nothing, so nothing is closed: that would end the music of a TMusic playing.
}

void TSound3D::Init(void *hWnd, const ISound3DDriver *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return;
    m_hWnd = hWnd;
    // Has to be asked before FSOUND_Init below; afterwards an output that was open already could
    // not be told from a new one.
    const bool wasOpen = FSOUND_GetMixer() != 0;
    if (!Prepare("TSound3D::Init()", p->m_OutputKind))
        return;
    FSOUND_SetDriver(p->m_DriverIndex);
    // Shared with a TMusic (or a second Init): its output and driver stay, which is worth a line
    // when they are not the ones asked for.
    if (wasOpen &&
        (FSOUND_GetOutput() != OutputCode(p->m_OutputKind) || FSOUND_GetDriver() != p->m_DriverIndex))
        Log("TSound3D::Init() - The sound output is open already: its output and driver are kept");
    // One hold on the layer per object, however often it is initialised.
    const bool open = m_HoldsLayer ? wasOpen : FSOUND_Init(44100, 32, 0) != 0;
    m_HoldsLayer = true;
    if (!open)
        Log(std::string("TSound3D::Init() - ") + ErrorText(FSOUND_GetError()));
    // Asked again, since the mixer may have been chosen only by the FSOUND_Init above; the range
    // check guards the index into MIXER_NAMES.
    const int mixer = FSOUND_GetMixer();
    if (mixer >= 0 && mixer < 8 && MIXER_NAMES[mixer])
        Log(std::string("TSound3D::Init() - Mixer : ") + MIXER_NAMES[mixer]);
    Log("TSound3D::Init() - Number Hardware Channels " + std::to_string(FSOUND_GetNumHardwareChannels()));
}

void TSound3D::Load(ISound3DSample *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return;
    const std::string name = FileNameOf(p);
    Log("TSound3D::Load() - Loading " + name);
    // A null result is how Play, Mute, Pause and Release(p) know a silent sample: they return
    // without touching the layer.
    p->m_pSample = FSOUND_Sample_LoadWav(FSOUND_FREE, name.c_str(), FSOUND_HW3D);
    if (!p->m_pSample) {
        const int error = FSOUND_GetError();
        Log("TSound3D::Load() - Cannot load " + name + ": " + ErrorText(error));
        // A file the user can mend is also said where they look; without a device it stays quiet.
        if (error == FSOUND_ERR_FILE_NOTFOUND || error == FSOUND_ERR_FILE_FORMAT ||
            error == FSOUND_ERR_FILE_BAD)
            std::fprintf(stderr, "TSound3D: \"%s\": %s; the sample stays silent\n", name.c_str(),
                         ErrorText(error));
        return;
    }
    FSOUND_Sample_SetMinMaxDistance(p->m_pSample, 4.0f, 100.0f);
    // Looping is set on the sample, so a sound started by Play repeats instead of ending by
    // itself.
    FSOUND_Sample_SetLoopMode(p->m_pSample, FSOUND_LOOP_NORMAL);
}

void TSound3D::Play(ISound3DSample *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return;
    if (!p->m_pSample)
        return;
    const ISound3DListener &l = m_Listener;
    const float listenerPos[3] = {l.m_Position.x, l.m_Position.y, l.m_Position.z};
    const float listenerVel[3] = {l.m_Velocity.x, l.m_Velocity.y, l.m_Velocity.z};
    // The listener goes to the layer before the sound starts, so that the sound is placed against
    // the current listener from its beginning, even if Update was not called since the last change
    // of objects.
    FSOUND_3D_Listener_SetAttributes(listenerPos, listenerVel, l.m_Forward.x, l.m_Forward.y, l.m_Forward.z,
                                     l.m_Top.x, l.m_Top.y, l.m_Top.z);
    FSOUND_3D_Update();
    const float pos[3] = {p->m_Position.x, p->m_Position.y, p->m_Position.z};
    const float vel[3] = {p->m_Velocity.x, p->m_Velocity.y, p->m_Velocity.z};
    // Overwrites the channel of an earlier Play, so Mute and Pause reach only the sound started
    // last from this record.
    p->m_Channel = FSOUND_3D_PlaySound(FSOUND_FREE, p->m_pSample, pos, vel);
    FSOUND_Reverb_SetMix(p->m_Channel, -1.0f);
    // Type 8 is row 7 of the presets: environment 7, volume 0.5, decay 3.961, damping 0.5. Each
    // Play sets it again, so a caller wanting another environment must call ChangeEnvironment
    // after Play.
    ChangeEnvironment(8);
}

// A toggle: the present state is read from the layer, not kept here, so two calls in a row cancel
// out.
void TSound3D::Mute(const ISound3DSample *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return;
    if (p->m_pSample)
        FSOUND_SetMute(p->m_Channel, FSOUND_GetMute(p->m_Channel) ? 0 : 1);
}

void TSound3D::Pause(const ISound3DSample *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return;
    // Toggles like Mute, but the sound stops where it is and goes on from there at the next call.
    if (p->m_pSample)
        FSOUND_SetPaused(p->m_Channel, FSOUND_GetPaused(p->m_Channel) ? 0 : 1);
}

void TSound3D::Release()
{
    // Makes a second call, or one on an object that never took a hold, do nothing; the layer may
    // still be in use by a TMusic.
    if (!m_HoldsLayer)
        return;
    FSOUND_Close();
    m_HoldsLayer = false;
}

void TSound3D::Release(ISound3DSample *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return;
    if (!p->m_pSample)
        return;
    FSOUND_Sample_Free(p->m_pSample);
    p->m_pSample = nullptr; // a second Release must not free another sample at the same address
}

void TSound3D::Update(const ISound3DListener *p)
{
    QOR_ASSERT_AT(p != NULL, SOUND3D_FILE, __LINE__);
    if (!p)
        return;
    // Stored by value because Play sends it again later; the caller's record need not live on.
    m_Listener = *p;
    const float pos[3] = {p->m_Position.x, p->m_Position.y, p->m_Position.z};
    const float vel[3] = {p->m_Velocity.x, p->m_Velocity.y, p->m_Velocity.z};
    FSOUND_3D_Listener_SetAttributes(pos, vel, p->m_Forward.x, p->m_Forward.y, p->m_Forward.z, p->m_Top.x,
                                     p->m_Top.y, p->m_Top.z);
    FSOUND_3D_Update();
}

// Types run from 1 to 26, one above their row, and any other is ignored. Type 14 is valid but has
// env -1, so the reverb set before stays in force.
void TSound3D::ChangeEnvironment(int type)
{
    if (type < 1 || type > 26)
        return;
    const IReverbPreset &r = REVERB_PRESETS[type - 1];
    if (r.env >= 0)
        FSOUND_Reverb_SetEnvironment(r.env, r.volume, r.decay, r.damping);
}

TSound::TSound() {}
TSound::~TSound() {}
// Copies nothing from the other object; the target stays as it was.
TSound &TSound::operator=(const TSound &)
{
    return *this;
}
