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

// Builds the page for this build's data set in BinaryDir()/web (scripts/build-web) and gives that
// folder, or "" when the build failed (its output is in log). The data set and its music are
// taken as built: a suite calling this depends on the showdata and showmusic targets. Suites
// running at once build it one at a time; the later ones find it up to date.
std::string BuildWebPage(const std::string &log);

// Serves dir on a free port of 127.0.0.1; every request is logged to log.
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
