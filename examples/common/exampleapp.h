// exampleapp.h: the window, GL context and clock the examples share (header only, SDL2 + GL).
//
//   if (int code = ExampleApp::Options(argc, argv, "title", USAGE, {"--data"}); code >= 0)
//       return code;                // --help: the usage on stdout, 0; an unknown option: 2
//   ExampleApp app;
//   if (!app.Open("title", 800, 600, argc, argv)) return 1;   // reads --frames N and --shot FILE
//                                   // (a bad count or a picture that cannot be written: false)
//   while (app.Frame()) {           // polls events; false on quit, Escape or after N frames
//       ... draw with app.Time() (seconds) ...
//       app.Present();              // swaps; writes the --shot picture after the last frame
//   }
//   return app.ExitCode();          // 1 when the picture could not be written
//
// With --frames N the clock is virtual (1/60 s a frame), so runs are repeatable and need no
// display: SDL_VIDEODRIVER=offscreen draws through Mesa without a window system.
#pragma once

#include <GL/gl.h>
#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

class ExampleApp
{
  public:
    int width = 800, height = 600;
    int frames = -1;               // --frames N: stop after N frames, on the virtual clock
    std::string shot;              // --shot FILE.png: the last frame as a picture
    std::vector<std::string> args; // what is left of the command line
    std::vector<SDL_Event> events; // this frame's events, for the example to look at

    // Answers --help or -h with the usage on stdout (0) and refuses an option that is neither
    // --frames, --shot nor one of the example's own (which take a value) with the usage on
    // stderr (2), before any window opens; -1 when the command line may go on to Open.
    static int Options(int argc, char **argv, const char *title, const char *usage,
                       std::initializer_list<const char *> valueOptions = {})
    {
        for (int i = 1; i < argc; ++i)
            if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
                std::fputs(usage, stdout);
                return 0;
            }
        for (int i = 1; i < argc; ++i) {
            bool known = !std::strcmp(argv[i], "--frames") || !std::strcmp(argv[i], "--shot");
            for (const char *o : valueOptions)
                known = known || !std::strcmp(argv[i], o);
            if (known)
                ++i; // its value may start with a dash
            else if (argv[i][0] == '-' && argv[i][1]) {
                std::fprintf(stderr, "%s: unknown option '%s'\n%s", title, argv[i], usage);
                return 2;
            }
        }
        return -1;
    }

    bool Open(const char *title, int w, int h, int argc, char **argv)
    {
        width = w;
        height = h;
        for (int i = 1; i < argc; ++i) {
            const bool frameCount = !std::strcmp(argv[i], "--frames"),
                       picture = !std::strcmp(argv[i], "--shot");
            if ((frameCount || picture) && i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", title, argv[i]);
                return false;
            }
            if (frameCount) {
                char *end = nullptr;
                const long n = std::strtol(argv[++i], &end, 10);
                if (end == argv[i] || *end || n < 1 || n > 100000000) {
                    std::fprintf(stderr, "%s: --frames '%s' is not a number of frames (1 or more)\n", title,
                                 argv[i]);
                    return false;
                }
                frames = static_cast<int>(n);
            } else if (picture) {
                shot = argv[++i];
            } else {
                args.push_back(argv[i]);
            }
        }
        // Kept absolute, so an example that changes folder (--data) still writes it where asked.
        if (!shot.empty() && shot[0] != '/') {
            char here[4096];
            if (getcwd(here, sizeof here))
                shot = std::string(here) + "/" + shot;
        }
        if (!shot.empty() && !CanWrite(shot)) {
            std::fprintf(stderr, "%s: cannot write the picture '%s': %s\n", title, shot.c_str(),
                         std::strerror(errno));
            return false;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "%s: cannot start SDL: %s\n", title, SDL_GetError());
            return false;
        }
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        m_Window =
            SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_OPENGL);
        if (!m_Window || !(m_Context = SDL_GL_CreateContext(m_Window))) {
            std::fprintf(stderr, "%s: cannot open an OpenGL window: %s\n", title, SDL_GetError());
            return false;
        }
        SDL_GL_SetSwapInterval(frames < 0 ? 1 : 0);
        m_Offscreen = SDL_GetCurrentVideoDriver() && !std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen");
        m_Start = SDL_GetPerformanceCounter();
        return true;
    }

    bool Frame()
    {
        events.clear();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE))
                m_Quit = true;
            events.push_back(e);
        }
        if (frames >= 0 && m_Frame >= frames)
            m_Quit = true;
        return !m_Quit;
    }

    // Seconds since Open: virtual with --frames, real otherwise.
    double Time() const
    {
        if (frames >= 0)
            return m_Frame / 60.0;
        return double(SDL_GetPerformanceCounter() - m_Start) / double(SDL_GetPerformanceFrequency());
    }
    int FrameNumber() const { return m_Frame; }
    // What main returns: non-zero when the --shot picture could not be written.
    int ExitCode() const { return m_ShotFailed ? 1 : 0; }
    void Quit() { m_Quit = true; }

    void Present()
    {
        ++m_Frame;
        if (!shot.empty() && frames >= 0 && m_Frame == frames)
            WriteShot();
        if (m_Offscreen)
            glFinish(); // nothing presents offscreen frames; keep the driver from queueing them
        SDL_GL_SwapWindow(m_Window);
    }

    ~ExampleApp()
    {
        if (m_Context)
            SDL_GL_DeleteContext(m_Context);
        if (m_Window)
            SDL_DestroyWindow(m_Window);
        SDL_Quit();
    }

  private:
    void WriteShot()
    {
        std::vector<unsigned char> rgb(size_t(width) * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        stbi_flip_vertically_on_write(1);
        if (!stbi_write_png(shot.c_str(), width, height, 3, rgb.data(), width * 3)) {
            std::fprintf(stderr, "cannot write the picture '%s'\n", shot.c_str());
            m_ShotFailed = true;
        }
    }

    // Whether the picture's folder takes a new file (or the file may be replaced), before any
    // frame is drawn.
    static bool CanWrite(const std::string &path)
    {
        if (access(path.c_str(), F_OK) == 0)
            return access(path.c_str(), W_OK) == 0;
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        return access(dir.c_str(), W_OK | X_OK) == 0;
    }

    SDL_Window *m_Window = nullptr;
    SDL_GLContext m_Context = nullptr;
    Uint64 m_Start = 0;
    int m_Frame = 0;
    bool m_Quit = false;
    bool m_Offscreen = false;
    bool m_ShotFailed = false;
};
