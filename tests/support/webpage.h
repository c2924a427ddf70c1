// Helpers for suites that test the browser edition: whether Emscripten and Chromium are there,
// the page built for this build's data set (once, shared by the suites), a static file server on
// 127.0.0.1 and headless Chromium, each stopped with the test (also when it crashes).
//
//   if (!WebToolsInstalled()) GTEST_SKIP() << ...;
//   std::string web = BuildWebPage(dir.file("build.log"));   // "" when the build failed
//   PageServer server(web, dir.file("server.log"));           // server.Port(), server.Log()
//   HeadlessBrowser browser(url, dir.path(), {"--autoplay-policy=no-user-gesture-required"});
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// The last bytes of a log file, for a failure message (scratch folders go with the test).
std::string LogTail(const std::string &path, size_t bytes = 4000);
// Runs a shell command; its exit code (128 + signal when killed).
int RunCommand(const std::string &command);
// s in single quotes for the shell (s holds none).
std::string ShellQuote(const std::string &s);
// Both emcmake and chromium are on the PATH.
bool WebToolsInstalled();

// Builds the page for this build's data set in BinaryDir()/web (scripts/build-web) and gives its
// site folder (what a server serves), or "" when the build failed (its output is in log). The data set and
// its music are taken as built: a suite calling this depends on the showdata and showmusic targets. Suites
// running at once build it one at a time; the later ones find it up to date.
std::string BuildWebPage(const std::string &log);

// Serves dir on a free port of 127.0.0.1 with the site's own server (scripts/serve-web); every
// request is logged to log.
class PageServer
{
  public:
    PageServer(const std::string &dir, const std::string &log);
    ~PageServer();
    int Port() const { return m_Port; } // 0 when it did not start
    std::string Url(const std::string &path) const;
    std::string Log() const;

  private:
    pid_t m_Pid = -1;
    int m_Port = 0;
    std::string m_Log;
};

// Headless Chromium on url (SwiftShader WebGL, a private profile under dir), running until the
// object goes; its output goes to dir/chromium.log.
class HeadlessBrowser
{
  public:
    HeadlessBrowser(const std::string &url, const std::string &dir,
                    const std::vector<std::string> &flags = {});
    ~HeadlessBrowser();
    bool Running() const;

  private:
    pid_t m_Pid = -1;
};

// Headless Chromium driven through its DevTools protocol (over a pipe, so no port is needed):
// a page loaded fresh, JavaScript evaluated in it, trusted mouse and key input (what a person's
// click or key press is to the page, so it may start audio), and every console message, warning
// and error the page caused. SwiftShader WebGL, a private profile under dir, output in
// dir/chromium.log; stopped with the object.
class DevToolsPage
{
  public:
    DevToolsPage(const std::string &dir, const std::vector<std::string> &flags = {});
    ~DevToolsPage();
    DevToolsPage(const DevToolsPage &) = delete;
    DevToolsPage &operator=(const DevToolsPage &) = delete;
    bool Ready() const { return !m_Session.empty(); } // attached to a page
    bool Navigate(const std::string &url);
    // The expression's value as a string (String(value)); "" with *ok false when it threw or the
    // browser did not answer.
    std::string Evaluate(const std::string &expression, bool *ok = nullptr);
    // Evaluates until the expression is true or `seconds` pass; false on time-out.
    bool WaitFor(const std::string &expression, double seconds);
    void Click(double x, double y);
    // A key as a keyboard sends it: key "Enter", " ", "Escape", "f"...
    void Press(const std::string &key);
    // The console messages, warnings and errors so far, one line each: "level: text".
    std::vector<std::string> Console() const;
    // Only those at warning or error level (and uncaught exceptions).
    std::vector<std::string> ConsoleProblems() const;

  private:
    std::string Call(const std::string &method, const std::string &params, bool session = true,
                     double seconds = 30);
    void ReadLoop();

    pid_t m_Pid = -1;
    int m_In = -1, m_Out = -1; // our ends: we write commands to m_In, read from m_Out
    int m_NextId = 1;
    std::string m_Session;
    struct Shared;
    Shared *m_Shared;
};

// The JSON string starting at text[at] (at its opening quote), unescaped.
std::string JsonString(const std::string &text, size_t at);
// The value of the first "name": "..." string field in text, unescaped; "" when absent.
std::string JsonField(const std::string &text, const std::string &name);
