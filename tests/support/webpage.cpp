#include "webpage.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testsupport.h"

namespace
{

std::string ReadText(const std::string &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A child in its own process group that dies with the test, its output to log.
pid_t Spawn(const std::vector<std::string> &argv, const std::string &log)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Ends the child's whole group (Chromium's helpers with it) and reaps the child.
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || r < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

std::string LogTail(const std::string &path, size_t bytes)
{
    const std::string text = ReadText(path);
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

int RunCommand(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ShellQuote(const std::string &s)
{
    return "'" + s + "'";
}

bool WebToolsInstalled()
{
    return RunCommand("command -v emcmake > /dev/null 2>&1 && command -v chromium > /dev/null 2>&1") == 0;
}

std::string BuildWebPage(const std::string &log)
{
    const std::string web = BinaryDir() + "/web";
    const int lock = open((BinaryDir() + "/web.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    // At -O1: the same pixels as the page at -O3, with less compiling and no wasm-opt passes.
    const int code =
        RunCommand("KALEIDRA_WEB_OPT=-O1 KALEIDRA_BUILD_DIR=" + ShellQuote(BinaryDir()) +
                   " KALEIDRA_WEB_DIR=" + ShellQuote(web) + " " +
                   ShellQuote(SourceDir() + "/scripts/build-web") + " > " + ShellQuote(log) + " 2>&1");
    if (lock >= 0)
        close(lock);
    return code == 0 ? web : "";
}

PageServer::PageServer(const std::string &dir, const std::string &log) : m_Log(log)
{
    m_Pid =
        Spawn({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir}, log);
    for (int i = 0; i < 100 && m_Port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string text = ReadText(log);
        const size_t at = text.find(" port ");
        if (at != std::string::npos)
            m_Port = std::atoi(text.c_str() + at + 6);
    }
}

PageServer::~PageServer()
{
    Stop(m_Pid);
}

std::string PageServer::Url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + "/" + path;
}

std::string PageServer::Log() const
{
    return ReadText(m_Log);
}

HeadlessBrowser::HeadlessBrowser(const std::string &url, const std::string &dir,
                                 const std::vector<std::string> &flags)
{
    std::vector<std::string> argv = {"chromium",
                                     "--headless=new",
                                     "--no-sandbox",
                                     "--use-angle=swiftshader",
                                     "--enable-unsafe-swiftshader",
                                     "--window-size=800,600",
                                     "--user-data-dir=" + dir + "/profile"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(url);
    m_Pid = Spawn(argv, dir + "/chromium.log");
}

HeadlessBrowser::~HeadlessBrowser()
{
    Stop(m_Pid);
}

bool HeadlessBrowser::Running() const
{
    return m_Pid > 0 && waitpid(m_Pid, nullptr, WNOHANG) == 0;
}
