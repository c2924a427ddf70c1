#include "glapplication.h"

#include <GL/gl.h>
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorassert.h"

// What "auto" multisampling asks of a hardware renderer.
constexpr int AUTO_SAMPLES = 4;

GLApplication gApp;
int gShowDone = 0;

namespace
{

bool InitVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

int ModeBits(const SDL_DisplayMode &m)
{
    // SDL counts the padding byte of XRGB8888 out; Windows reports such a desktop as 32 bits.
    return SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
}

void ErrorBox(const char *text)
{
    std::fprintf(stderr, "kaleidra: %s\n", text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr);
}

// Win32-style key code of an SDL key: letters and digits as upper-case ASCII, Escape as 0x1B.
uintptr_t KeyCode(SDL_Keycode sym)
{
    if (sym == SDLK_ESCAPE)
        return VK_ESCAPE;
    if (sym >= 'a' && sym <= 'z')
        return static_cast<uintptr_t>(sym - 'a' + 'A');
    if (sym > 0 && sym < 0x80)
        return static_cast<uintptr_t>(sym);
    return 0xFF;
}

// Mesa's and other CPU rasterisers, by the names their GL_RENDERER strings carry.
bool IsSoftwareRenderer(const char *renderer)
{
    if (!renderer)
        return true;
    std::string name(renderer);
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *soft : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "gdi generic"})
        if (name.find(soft) != std::string::npos)
            return true;
    return false;
}

// The renderer's kind can only be read from a context: a hidden one is made and dropped, so
// the real window is opened once, with its samples. When no context can be made, the
// renderer counts as software and the real attempt reports the failure.
bool SoftwareRendererBehindDisplay()
{
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    SDL_Window *probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe)
        return true;
    bool soft = true;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        soft = IsSoftwareRenderer(reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return soft;
}

} // namespace

ShowClock *RealClock()
{
    return TTimer::MonotonicCounter();
}

bool DisplayAvailable()
{
    return InitVideo();
}

void PostQuitMessage(int code)
{
    gApp.PostMessage(WM_QUIT, static_cast<uintptr_t>(code));
}

long DefWindowProc(void *, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

long WndProc(void *window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_CREATE:
    case WM_DESTROY:
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

void GLApplication::Init(void *instance, AppWndProc proc)
{
    m_Width = 1024;
    m_Height = 768;
    m_Bits = 32;
    m_FullScreen = 1;
    gShowDone = 0;
    std::snprintf(m_Title, sizeof m_Title, "%s", "SimpleGLApplication");
    m_Instance = instance;
    m_WndProc = proc;
}

void GLApplication::SetUp(int width, int height, int bits, int fullScreen)
{
    m_SavedMode = DisplayMode();
    if (InitVideo()) {
        m_VideoUp = true;
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            m_SavedMode.width = desktop.w;
            m_SavedMode.height = desktop.h;
            m_SavedMode.bits = ModeBits(desktop);
        }
    }
    if (width == 32768) {
        m_Width = m_SavedMode.width;
        m_Height = m_SavedMode.height;
    } else {
        m_Width = width;
        m_Height = height;
    }
    m_Bits = bits == 32768 ? m_SavedMode.bits : bits;
    m_FullScreen = fullScreen == -32768 ? 0 : 1;

    // The show clock counts from here, before the window exists.
    if (!m_Clock)
        m_Clock = RealClock();
    m_Frequency = m_Clock->Frequency();
    m_StartCount = m_Clock->Counter();
}

long GLApplication::ChangeDisplaySettings(const DisplayMode *mode, bool testOnly)
{
    if (!m_VideoUp)
        return DISP_CHANGE_FAILED;
    if (!mode) { // restore the desktop
        if (m_Window)
            SDL_SetWindowFullscreen(m_Window, 0);
        ++m_ModeRestores;
        return DISP_CHANGE_SUCCESSFUL;
    }
    // The mode must exist exactly: same size and depth among the display's modes.
    bool found = false;
    for (int i = 0, n = SDL_GetNumDisplayModes(0); i < n && !found; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            found = m.w == mode->width && m.h == mode->height && ModeBits(m) == mode->bits;
    }
    if (!found)
        return DISP_CHANGE_BADMODE;
    if (testOnly)
        return DISP_CHANGE_SUCCESSFUL;
    SDL_DisplayMode want = {};
    want.w = mode->width;
    want.h = mode->height;
    SDL_DisplayMode closest;
    if (!m_Window || !SDL_GetClosestDisplayMode(0, &want, &closest) ||
        SDL_SetWindowDisplayMode(m_Window, &closest) != 0 ||
        SDL_SetWindowFullscreen(m_Window, SDL_WINDOW_FULLSCREEN) != 0)
        return DISP_CHANGE_FAILED;
    ++m_ModeChanges;
    return DISP_CHANGE_SUCCESSFUL;
}

void GLApplication::Create()
{
    if (!m_VideoUp) {
        std::fprintf(stderr, "kaleidra: cannot open a display: %s\n", SDL_GetError());
        std::exit(2);
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
#ifdef KALEIDRA_GLES2
    // Built on the fixed-function layer: OpenGL ES 2.0, what a browser's WebGL offers.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
#endif

    int samples = m_Multisampling;
    if (samples == MULTISAMPLING_AUTO)
        samples = SoftwareRendererBehindDisplay() ? 0 : AUTO_SAMPLES;
    // The show plays either way: without the samples when the driver refuses them.
    if (!OpenWindow(samples) && !(samples > 0 && OpenWindow(0))) {
        std::fprintf(stderr, "kaleidra: cannot create the %dx%d window: %s\n", m_Width, m_Height,
                     SDL_GetError());
        std::exit(2);
    }

    DisplayMode request;
    request.width = m_Width;
    request.height = m_Height;
    request.bits = m_Bits;
    if (m_FullScreen == 1) {
        long result = ChangeDisplaySettings(&request, true);
        if (result == DISP_CHANGE_SUCCESSFUL)
            result = ChangeDisplaySettings(&request, false);
        if (result != DISP_CHANGE_SUCCESSFUL) {
            if (result == DISP_CHANGE_BADMODE)
                ErrorBox("Fullscreen with so many colors not supported");
            else if (result == DISP_CHANGE_FAILED)
                ErrorBox("Failed to change to desired settings");
            else if (result == DISP_CHANGE_RESTART)
                ErrorBox("Must restart to get Fullscreen with so many colors");
            std::exit(1);
        }
    }

    m_Context = SDL_GL_CreateContext(m_Window);
    if (!m_Context && samples > 0) {
        // A window with samples whose context the driver refuses: once more without them.
        SDL_DestroyWindow(m_Window);
        m_Window = nullptr;
        if (OpenWindow(0) && m_FullScreen == 1)
            ChangeDisplaySettings(&request, false);
        if (m_Window)
            m_Context = SDL_GL_CreateContext(m_Window);
    }
    if (!m_Context) {
        std::fprintf(stderr, "kaleidra: cannot create an OpenGL context: %s\n", SDL_GetError());
        std::exit(2);
    }
    SDL_GL_MakeCurrent(m_Window, m_Context);
    SDL_GL_SetSwapInterval(0);
    GLint buffers = 0, count = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
    glGetIntegerv(GL_SAMPLES, &count);
    m_Samples = buffers > 0 ? count : 0;
    const char *driver = SDL_GetCurrentVideoDriver();
    m_FinishFrames = driver && std::strcmp(driver, "offscreen") == 0;
    qorSetAssertDisplay(std::getenv("SDL_VIDEODRIVER") == nullptr ||
                        std::strcmp(std::getenv("SDL_VIDEODRIVER"), "offscreen") != 0);
}

bool GLApplication::OpenWindow(int samples)
{
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
    // 32 depth bits where the driver has them, else the best it offers.
    static const int depths[] = {32, 24, 16};
    for (int depth : depths) {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        m_Window = SDL_CreateWindow(m_Title, 0, 0, m_Width, m_Height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
        if (m_Window)
            return true;
    }
    return false;
}

void GLApplication::PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    m_Queue.push_back(AppMessage{message, wParam, lParam});
}

bool GLApplication::PeekMessage(AppMessage *msg)
{
    if (!m_Queue.empty()) {
        *msg = m_Queue.front();
        m_Queue.pop_front();
        return true;
    }
    if (!m_VideoUp)
        return false;
    SDL_Event ev;
    if (!SDL_PollEvent(&ev))
        return false;
    *msg = AppMessage{WM_NULL, 0, 0};
    if (ev.type == SDL_KEYDOWN)
        *msg = AppMessage{WM_KEYDOWN, KeyCode(ev.key.keysym.sym), 0};
    else if (ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE))
        *msg = AppMessage{WM_CLOSE, 0, 0};
    return true;
}

void GLApplication::Run(void (*frame)())
{
    while (!gShowDone) {
        if (PeekMessage(&m_Msg)) {
            if (m_Msg.message == WM_QUIT) {
                gShowDone = 1;
                break;
            }
            if (m_WndProc)
                m_WndProc(m_Window, m_Msg.message, m_Msg.wParam, m_Msg.lParam);
            continue;
        }
        frame();
        // The offscreen driver's swap presents nothing and so never waits for the drawing:
        // without this, frames queue up unbounded and are drawn late, all at once.
        if (m_FinishFrames)
            glFinish();
        m_NowCount = m_Clock->Counter();
        // A zero frequency cannot come from the monotonic clock; treat it as time standing still.
        const float e = m_Frequency > 0 ? static_cast<float>(static_cast<double>(m_NowCount - m_StartCount) /
                                                             static_cast<double>(m_Frequency))
                                        : 0.0f;
        m_FrameDelta = e - m_Elapsed;
        m_Elapsed = e;
        if (m_Window)
            SDL_GL_SwapWindow(m_Window);
    }
}

void GLApplication::Shutdown()
{
    // Restored in both builds, also when the mode never changed.
    ChangeDisplaySettings(nullptr, false);
    qorSetAssertDisplay(false);
    if (m_Context) {
        SDL_GL_MakeCurrent(m_Window, nullptr);
        SDL_GL_DeleteContext(m_Context);
        m_Context = nullptr;
    }
    if (m_Window) {
        SDL_DestroyWindow(m_Window);
        m_Window = nullptr;
    }
}
