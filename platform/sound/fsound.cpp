// The sound layer's device: drivers, opening and closing, errors; and the file checks and the
// listener its other parts share (fsoundlayer.h).
#include "fsound.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fsoundlayer.h"

using namespace fsoundlayer;

// Fallback for FSOUND_GetVersion, used as long as gReportedVersion is 0. It is the interface
// version callers compare against, not the version of any audio library.
static const float LAYER_VERSION = 3.2f;

// Frames rendered between two refills of the feeds on the loopback device: a quarter of what each
// has queued, so none runs dry even when its rate is four times the mixing rate.
static const int RENDER_STEP = FRAMES / 2;

// What the next open should use, whereas gLoopback says what the open device is.
// FSOUND_UseLoopback may change this while a device is open without touching that device.
static bool gUseLoopback = false;
static int gOutput = FSOUND_OUTPUT_DEFAULT;
// Index into Held().drivers. 0 stands for the system default and is opened without a name, so it
// works even with an empty list.
static int gDriver = 0;
static float gReportedVersion = 0.0f;
// Looked up by OpenLoopback. FSOUND_RenderLoopback needs it and returns 0 while it is null.
static LPALCRENDERSAMPLESSOFT pRenderSamples = nullptr;

namespace fsoundlayer
{

ALCdevice *gDevice = nullptr;
// Non-null exactly while the layer is open: OpenLocked sets it once everything that can refuse has
// succeeded, and FSOUND_Close clears it. The other calls test it before they touch OpenAL.
ALCcontext *gContext = nullptr;
bool gLoopback = false;
int gMixRate = 44100;
Listener gListener;
Efx gEfx;
Environment gEnvironment;
// Atomic because FSOUND_GetError reads it without taking gMutex.
std::atomic<int> gError{FSOUND_ERR_NONE};
// Guards the registry and the device state. It is not recursive: the public calls lock it, and
// helpers such as InitLocked, ListDrivers and TakeChannel expect it held, so a helper must not
// call a public function that locks.
std::mutex gMutex;

// Allocated on first use and never deleted, so it stays usable while other static objects are
// being destroyed at exit.
Registry &Held()
{
    static Registry *registry = new Registry;
    return *registry;
}

// Records the error and returns 0, so a caller can write "return Fail(...)". Calls returning a
// pointer or an index use the comma form, "return Fail(...), nullptr".
int Fail(int error)
{
    gError = error;
    return 0;
}

// --- Files ---------------------------------------------------------------------------------------

int CheckFile(const char *name, long long *size)
{
    struct stat st;
    // The order matters: the name is checked before stat uses it, and st is read only after stat
    // has filled it. Directories and devices are refused here, before a decoder tries to read
    // them.
    if (!name || !*name || stat(name, &st) != 0 || !S_ISREG(st.st_mode) || access(name, R_OK) != 0)
        return FSOUND_ERR_FILE_NOTFOUND;
    // Written only on success; on an error the caller's variable keeps its old value.
    if (size)
        *size = st.st_size;
    return FSOUND_ERR_NONE;
}

// Call it directly after a failed sf_open. With no handle to ask, libsndfile reports the error of
// the last failed open, which another open would replace.
int RefusedBySndfile()
{
    return sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT ? FSOUND_ERR_FILE_FORMAT : FSOUND_ERR_FILE_BAD;
}

// Reads at most size bytes. A file that turns out shorter still succeeds, with data cut to what
// was read; only a failed open or a read error returns false.
bool ReadWhole(const char *name, long long size, std::vector<char> *data)
{
    FILE *f = std::fopen(name, "rb");
    if (!f)
        return false;
    data->resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < data->size()) {
        const size_t n = std::fread(data->data() + got, 1, data->size() - got, f);
        // fread gives 0 at the end of the file and on an error alike; ferror tells them apart
        // below.
        if (n == 0)
            break;
        got += n;
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    data->resize(got);
    return ok;
}

// Copies gListener to OpenAL, so a context must be current. A listener at (1, 2, 5) is sent as (1,
// 2, -5). Velocity and both directions are flipped the same way, or panning and Doppler would
// disagree with positions.
void ApplyListener()
{
    const Listener &l = gListener;
    // The callers' space is left-handed, OpenAL's right-handed: flip z on the way in.
    alListener3f(AL_POSITION, l.pos[0], l.pos[1], -l.pos[2]);
    alListener3f(AL_VELOCITY, l.vel[0], l.vel[1], -l.vel[2]);
    // OpenAL takes both directions in one array of six values, forward first and then up.
    const ALfloat orientation[6] = {l.forward[0], l.forward[1], -l.forward[2], l.top[0], l.top[1], -l.top[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

} // namespace fsoundlayer

// --- The audio libraries' own messages -----------------------------------------------------------
// Without a sound device (a server, a container) OpenAL Soft and ALSA print lines of their own for
// every attempt to open one. They are kept quiet and the layer says why in one line through
// FSOUND_GetDeviceError, which its callers print. A user who set ALSOFT_LOGLEVEL wants to see
// the libraries' lines: then both are left as they are.

static char gAlsaError[256];
static std::string gDeviceError;

// Declared here so that ALSA is needed only at run time, through dlopen. It has to match the
// handler type ALSA calls, variable arguments included.
typedef void (*AlsaErrorHandler)(const char *file, int line, const char *function, int err, const char *fmt,
                                 ...);

// Keeps ALSA's first complaint since the last open attempt, as the reason it failed.
static void KeepAlsaError(const char *, int, const char *, int, const char *fmt, ...)
{
    // Later messages tend to be consequences of the first. OpenLocked empties the buffer before
    // each attempt to open an output device, which lets the next message in.
    if (gAlsaError[0])
        return;
    va_list args;
    va_start(args, fmt);
    // Longer messages are cut to 255 characters and always terminated.
    std::vsnprintf(gAlsaError, sizeof gAlsaError, fmt, args);
    va_end(args);
}

// Must run before OpenAL Soft first opens or lists devices. The work is done once per process, so
// the "0" set at the end is never mistaken on a later call for a level the user chose.
static void QuietLibraries()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (std::getenv("ALSOFT_LOGLEVEL"))
        return;
    // ALSA is loaded by OpenAL Soft's backend when it is used; loading it first, and keeping it,
    // gives both the same library and so the same error handler.
    if (void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
        auto setHandler =
            reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
        // If ALSA or this symbol is absent the handler is skipped, and DeviceError then gives its
        // reason without the ALSA part.
        if (setHandler)
            setHandler(KeepAlsaError);
    }
    // OpenAL Soft reads it when it first opens a device, which may be the caller's second try.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
}

// Why the output device did not open, for the caller's one line.
static std::string DeviceError(const char *name)
{
    // An empty list means there was nothing to open, so no device name is put in the message.
    if (Held().drivers.empty())
        return "no audio output device was found";
    std::string why = std::string("the audio output device '") + name + "' cannot be opened";
    if (gAlsaError[0])
        why += std::string(" (ALSA: ") + gAlsaError + ")";
    return why;
}

// --- Set-up --------------------------------------------------------------------------------------

static void ListDrivers()
{
    // Rebuilds the list from scratch with the system default first. Indices can therefore refer to
    // other devices after a new scan if devices came or went.
    QuietLibraries();
    Held().drivers.clear();
    // The list and the default name must come from the same pair of queries, since the two kinds
    // of name differ and the comparison below would never match.
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar *list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    const ALCchar *def =
        alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
    // The names lie end to end, each with its terminator, and an empty name ends the list. "A",
    // "B", "" visits A and B and stops. A null list gives no drivers.
    for (const ALCchar *p = list; p && *p; p += std::strlen(p) + 1) {
        // With devices A, B, C and default B, the result is B, A, C, which keeps index 0 the
        // default.
        if (def && std::strcmp(p, def) == 0)
            Held().drivers.insert(Held().drivers.begin(), p);
        else
            Held().drivers.push_back(p);
    }
}

// Needs the new context to be current, because it creates OpenAL objects. ready becomes true only
// when every function was found and every object was made; the rest of the layer tests ready
// before using reverb.
static void LoadEfx()
{
    gEfx = Efx();
    if (alcIsExtensionPresent(gDevice, "ALC_EXT_EFX") != ALC_TRUE)
        return;
#define QOR_EFX(field, name) gEfx.field = reinterpret_cast<decltype(gEfx.field)>(alGetProcAddress(name))
    QOR_EFX(GenEffects, "alGenEffects");
    QOR_EFX(DeleteEffects, "alDeleteEffects");
    QOR_EFX(Effecti, "alEffecti");
    QOR_EFX(Effectf, "alEffectf");
    QOR_EFX(Effectfv, "alEffectfv");
    QOR_EFX(GenSlots, "alGenAuxiliaryEffectSlots");
    QOR_EFX(DeleteSlots, "alDeleteAuxiliaryEffectSlots");
    QOR_EFX(Sloti, "alAuxiliaryEffectSloti");
    QOR_EFX(Slotf, "alAuxiliaryEffectSlotf");
    QOR_EFX(GenFilters, "alGenFilters");
    QOR_EFX(DeleteFilters, "alDeleteFilters");
    QOR_EFX(Filteri, "alFilteri");
    QOR_EFX(Filterf, "alFilterf");
#undef QOR_EFX
    // All or nothing: one missing function leaves reverb off, so users of gEfx need not test the
    // pointers one by one.
    if (!gEfx.GenEffects || !gEfx.DeleteEffects || !gEfx.Effecti || !gEfx.Effectf || !gEfx.Effectfv ||
        !gEfx.GenSlots || !gEfx.DeleteSlots || !gEfx.Sloti || !gEfx.Slotf || !gEfx.GenFilters ||
        !gEfx.DeleteFilters || !gEfx.Filteri || !gEfx.Filterf)
        return;
    // Clears errors left by earlier calls, so the check at the end judges only the calls made
    // here.
    alGetError();
    gEfx.GenSlots(1, &gEfx.slot);
    gEfx.GenEffects(1, &gEfx.effect);
    gEfx.GenFilters(1, &gEfx.filter);
    gEfx.Effecti(gEfx.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    gEfx.Filteri(gEfx.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    gEfx.ready = alGetError() == AL_NO_ERROR;
}

static void UnloadEfx()
{
    if (gEfx.GenSlots) {
        // Lets go of the effect before both are deleted. The sources must already have dropped
        // their sends, since a slot in use cannot be deleted; FSOUND_Close does that first.
        gEfx.Sloti(gEfx.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        gEfx.DeleteSlots(1, &gEfx.slot);
        gEfx.DeleteEffects(1, &gEfx.effect);
        gEfx.DeleteFilters(1, &gEfx.filter);
    }
    gEfx = Efx();
    // Forgets the chosen environment along with the slot that held it, so a later open starts with
    // none.
    gEnvironment = Environment();
}

static ALCdevice *OpenLoopback()
{
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    pRenderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // Both functions are required: a loopback device that cannot be rendered would be of no use.
    if (!openLoopback || !pRenderSamples)
        return nullptr;
    return openLoopback(nullptr);
}

// Adds channels up to what the users asked for together (within the layer's limit).
static void GrowChannels()
{
    // Sums the requests of all users, so two asking for 32 each get 64, or MAX_CHANNELS if that is
    // less. Existing channels are kept, and handles to them stay valid because they name an index,
    // not an address.
    int want = 0;
    for (int asked : Held().users)
        want += asked;
    want = std::min(want, MAX_CHANNELS);
    alGetError();
    while (static_cast<int>(Held().channels.size()) < want) {
        Channel c;
        alGenSources(1, &c.source);
        if (alGetError() != AL_NO_ERROR)
            break; // the device has fewer sources: play with what there is
        Held().channels.push_back(c);
    }
}

// Opens the device, makes its context current and only then fills the globals. On a failure
// gContext stays null, so the next FSOUND_Init tries again from the start.
static int OpenLocked(int mixrate, bool loopback)
{
    // A rate of 0 or less means 44100.
    gMixRate = mixrate > 0 ? mixrate : 44100;
    // Pairs of key and value. The default output kind adds no HRTF pair, which leaves that choice
    // to the device's configuration.
    std::vector<ALCint> attributes = {ALC_FREQUENCY, gMixRate};
    if (gOutput != FSOUND_OUTPUT_DEFAULT)
        attributes.insert(attributes.end(),
                          {ALC_HRTF_SOFT, gOutput == FSOUND_OUTPUT_HRTF ? ALC_TRUE : ALC_FALSE});
    ALCdevice *device = nullptr;
    if (loopback) {
        device = OpenLoopback();
        // A loopback device has no format of its own, so it must be told one. These match the
        // interleaved 16-bit stereo that FSOUND_RenderLoopback hands out.
        attributes.insert(attributes.end(),
                          {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT});
        if (!device)
            gDeviceError = "OpenAL Soft offers no loopback device";
    } else {
        QuietLibraries();
        if (Held().drivers.empty())
            ListDrivers();
        // Index 0, or one past the end of the list, gives a null name, with which OpenAL opens the
        // system default.
        const bool named = gDriver > 0 && static_cast<size_t>(gDriver) < Held().drivers.size();
        const char *name = named ? Held().drivers[gDriver].c_str() : nullptr;
        // Makes any ALSA message kept from here on belong to this attempt.
        gAlsaError[0] = '\0';
        device = alcOpenDevice(name);
        if (!device)
            gDeviceError = DeviceError(name ? name : Held().drivers.empty() ? "" : Held().drivers[0].c_str());
    }
    // The terminating zero goes in after both branches have added their pairs; a pair placed
    // behind it would be ignored.
    attributes.push_back(0);
    if (!device)
        return Fail(FSOUND_ERR_INIT);
    ALCcontext *context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context)) {
        // The context goes before its device, which cannot be closed while it still has one.
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        gDeviceError = "the audio output device refused the mixing settings";
        return Fail(FSOUND_ERR_INIT);
    }
    gDeviceError.clear();
    gDevice = device;
    gContext = context;
    gLoopback = loopback;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // A reopened layer starts with the default listener, not the one from before the close.
    gListener = Listener();
    ApplyListener();
    LoadEfx();
    GrowChannels();
    gError = FSOUND_ERR_NONE;
    return 1;
}

// One more user of the layer, which opens it unless it is open.
static int InitLocked(int mixrate, int maxchannels, bool loopback)
{
    // Counted before the open is tried, so a failed FSOUND_Init also needs its FSOUND_Close. The
    // request is held to 1 up to MAX_CHANNELS.
    Held().users.push_back(std::min(std::max(maxchannels, 1), MAX_CHANNELS));
    if (!gContext)
        return OpenLocked(mixrate, loopback);
    GrowChannels();
    gError = FSOUND_ERR_NONE;
    // Returns 0 when a loopback was asked for but an output device is open. The caller still
    // counts as a user.
    return loopback && !gLoopback ? 0 : 1;
}

float FSOUND_GetVersion()
{
    return gReportedVersion != 0.0f ? gReportedVersion : LAYER_VERSION;
}

void FSOUND_SetReportedVersion(float version)
{
    gReportedVersion = version;
}

signed char FSOUND_SetOutput(int outputtype)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // The output kind is read only while opening, so a change now would have no effect on the open
    // device.
    if (gContext)
        return Fail(FSOUND_ERR_BUSY);
    if (outputtype < FSOUND_OUTPUT_STEREO || outputtype > FSOUND_OUTPUT_HRTF)
        return Fail(FSOUND_ERR_INVALID_PARAM);
    gOutput = outputtype;
    return 1;
}

int FSOUND_GetOutput()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gOutput;
}

int FSOUND_GetNumDrivers()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Scans again on each call, unlike the other driver calls, which list only when the list is
    // empty. The rescan also ends the life of pointers FSOUND_GetDriverName returned.
    ListDrivers();
    return static_cast<int>(Held().drivers.size());
}

const char *FSOUND_GetDriverName(int id)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (Held().drivers.empty())
        ListDrivers();
    if (id < 0 || static_cast<size_t>(id) >= Held().drivers.size())
        return Fail(FSOUND_ERR_INVALID_PARAM), nullptr;
    return Held().drivers[id].c_str();
}

signed char FSOUND_GetDriverCaps(int id, unsigned int *caps)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (Held().drivers.empty())
        ListDrivers();
    if (!caps || id < 0 || static_cast<size_t>(id) >= Held().drivers.size())
        return Fail(FSOUND_ERR_INVALID_PARAM);
    *caps = FSOUND_CAPS_HARDWARE;
    // Extensions are a property of an open device: ask the one in use, or open this one briefly.
    bool efx = false;
    if (gDevice) {
        efx = alcIsExtensionPresent(gDevice, "ALC_EXT_EFX") == ALC_TRUE;
    } else if (ALCdevice *device = alcOpenDevice(Held().drivers[id].c_str())) {
        efx = alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
        alcCloseDevice(device);
    }
    // EFX supplies both the environments and the extended parameter set, so the two bits go
    // together.
    if (efx)
        *caps |= FSOUND_CAPS_EAX | FSOUND_CAPS_EAX2;
    return 1;
}

signed char FSOUND_SetDriver(int driver)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gContext)
        return Fail(FSOUND_ERR_BUSY);
    if (Held().drivers.empty())
        ListDrivers();
    // The limit is at least 1, so driver 0, the system default, can be chosen even when no device
    // was listed.
    if (driver < 0 || static_cast<size_t>(driver) >= std::max<size_t>(Held().drivers.size(), 1))
        return Fail(FSOUND_ERR_INVALID_PARAM);
    gDriver = driver;
    return 1;
}

int FSOUND_GetDriver()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gDriver;
}

int FSOUND_Init(int mixrate, int maxchannels, unsigned int)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // mixrate matters only if this call opens the layer. The third argument is ignored.
    return InitLocked(mixrate, maxchannels, gUseLoopback);
}

void FSOUND_UseLoopback(int on)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gUseLoopback = on != 0;
}

int FSOUND_InitLoopback(int mixrate)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Set only while closed, so a later plain FSOUND_Init opens the loopback too, while an open
    // output device leaves the choice alone.
    if (!gContext)
        gUseLoopback = true;
    return InitLocked(mixrate, 32, true);
}

int FSOUND_RenderLoopback(short *stereo, int frames)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gLoopback || !gDevice || !pRenderSamples || !stereo || frames <= 0)
        return 0;
    // Feeds are refilled before each step, not once per call, or a long request would outrun what
    // is queued. With a step of 1024, 2500 frames are mixed as 1024, 1024 and 452; the offset
    // doubles because a frame is two values.
    for (int done = 0; done < frames; done += RENDER_STEP) {
        RefillFeeds();
        pRenderSamples(gDevice, stereo + 2 * done, std::min(RENDER_STEP, frames - done));
    }
    return frames;
}

void FSOUND_Close()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Other users remain, so only the count drops. The channels added for this user stay until the
    // last close.
    if (Held().users.size() > 1) {
        Held().users.pop_back();
        return;
    }
    Held().users.clear();
    // Order matters from here: songs and streams, then sources, then sample buffers, then reverb,
    // and last the context, since OpenAL objects need it and a buffer cannot be deleted while a
    // source holds it.
    for (FMUSIC_MODULE *m : Held().songs)
        FreeSong(m);
    Held().songs.clear();
    for (FSOUND_STREAM *s : Held().streams)
        FreeStream(s);
    Held().streams.clear();
    for (Channel &c : Held().channels) {
        alSourceStop(c.source);
        alSourcei(c.source, AL_BUFFER, 0);
        alSourcei(c.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        // Detaches the reverb slot so that UnloadEfx can delete it.
        if (gEfx.ready)
            alSource3i(c.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        alDeleteSources(1, &c.source);
    }
    Held().channels.clear();
    for (FSOUND_SAMPLE *s : Held().samples) {
        alDeleteBuffers(1, &s->buffer);
        delete s;
    }
    Held().samples.clear();
    if (gContext)
        UnloadEfx();
    if (gContext) {
        // A context should not be current when it is destroyed.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(gContext);
        alcCloseDevice(gDevice);
    }
    gContext = nullptr;
    gDevice = nullptr;
    gLoopback = false;
}

int FSOUND_GetError()
{
    return gError;
}

const char *FSOUND_GetDeviceError()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Points into gDeviceError, whose text the next attempt to open replaces.
    return gDeviceError.c_str();
}

int FSOUND_GetMixer()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gContext ? FSOUND_MIXER_QUALITY_FPU : 0;
}

int FSOUND_GetNumHardwareChannels()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gDevice)
        return 0;
    // Stays 0 if the device does not answer; the number of channels made is reported then.
    ALCint mono = 0;
    alcGetIntegerv(gDevice, ALC_MONO_SOURCES, 1, &mono);
    return mono > 0 ? mono : static_cast<int>(Held().channels.size());
}
