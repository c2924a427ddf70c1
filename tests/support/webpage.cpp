/*
 * Builds the web version of the program, serves it locally and drives Chromium against it.
 * BuildWebPage returns the site directory, PageServer serves a directory on a port it learns from
 * the server's log, and a browser then opens the address from Url. HeadlessBrowser just runs a
 * page, while DevToolsPage exchanges JSON messages with the browser over two pipes: Call writes a
 * command and waits, and a reader thread sorts what comes back into replies and console lines. The
 * child processes run in their own groups, which Stop ends.
 */
#include "webpage.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <poll.h>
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
    // The parent gets the child's pid, or -1 when fork fails, which Stop ignores.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The new group lets Stop signal the child and its helpers together through a negative pid.
    // The death signal set next stays in force across execvp.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    // These pointers refer to argv's own strings, which live until execvp replaces the process;
    // the list must end with a null pointer.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails. _exit leaves out the exit handlers and buffered output inherited
    // from the test; 127 is the shell's code for a command not found.
    _exit(127);
}

// Ends the child's whole group (Chromium's helpers with it) and reaps the child.
void Stop(pid_t pid)
{
    // Without this test, kill(-pid) with pid 0 would signal the test's own group.
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    // Allows 50 waits of 100 ms, about 5 seconds, for an orderly exit. A negative result means
    // there is no child left to wait for, for example because Running already reaped it.
    for (int i = 0; i < 50; ++i) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || r < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // SIGKILL cannot be caught or ignored, so the wait below can block without a time limit.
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
    // A command ended by a signal gives 128 plus its number, as shells report it: signal 9 gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ShellQuote(const std::string &s)
{
    // Single quotes keep spaces and dollar signs literal for the shell; s itself must not contain
    // a single quote.
    return "'" + s + "'";
}

bool WebToolsInstalled()
{
    return RunCommand("command -v emcmake > /dev/null 2>&1 && command -v chromium > /dev/null 2>&1") == 0;
}

std::string BuildWebPage(const std::string &log)
{
    const std::string web = BinaryDir() + "/web";
    // Tests running in parallel share one web directory, so the lock makes them build in turn.
    // O_CLOEXEC keeps the descriptor out of the build's processes, which could otherwise hold the
    // lock after it is closed here. If the lock file cannot be opened, the build goes ahead
    // without it.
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
    // An empty string tells the caller that the build failed; its output is in log.
    return code == 0 ? web + "/site" : "";
}

PageServer::PageServer(const std::string &dir, const std::string &log) : m_Log(log)
{
    m_Pid = Spawn({SourceDir() + "/scripts/serve-web", dir, "0"}, log);
    // Polls the log for up to 100 rounds of 100 ms, about 10 seconds. If no port turns up, m_Port
    // stays 0.
    for (int i = 0; i < 100 && m_Port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string text = ReadText(log);
        const size_t at = text.find(" port ");
        // Skips the six characters of " port " and reads the digits: " port 8123" gives 8123. If
        // the digits are not written yet, atoi gives 0 and the loop tries again.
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
    // The caller's flags follow the fixed ones, and the address comes last.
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
    // waitpid gives 0 while the child runs. The first call after its exit reaps it and later ones
    // get -1, so both report false.
    return m_Pid > 0 && waitpid(m_Pid, nullptr, WNOHANG) == 0;
}

// Decodes the JSON string whose opening quote is at index at. Anything else there, such as a
// number or an object, gives an empty string.
std::string JsonString(const std::string &text, size_t at)
{
    std::string out;
    if (at >= text.size() || text[at] != '"')
        return out;
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            break;
        // A backslash that ends the text has nothing to escape and is copied as it is.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        // Backspace and form feed escapes are dropped.
        case 'b':
        case 'f':
            break;
        case 'u': {
            const unsigned code =
                static_cast<unsigned>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16));
            // Leaves i on the last digit; the loop's increment then steps past it.
            i += 4;
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
            break;
        }
        default:
            out += e;
        }
    }
    return out;
}

// A plain text search, not a parser: it takes the first field of that name at any depth and
// expects no space after the colon. A missing field and a value that is not a string both give an
// empty string.
std::string JsonField(const std::string &text, const std::string &name)
{
    const std::string key = "\"" + name + "\":";
    const size_t at = text.find(key);
    return at == std::string::npos ? "" : JsonString(text, at + key.size());
}

namespace
{

std::string JsonQuote(const std::string &s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A console-like event as one line, or "" for other events.
std::string ConsoleLine(const std::string &message)
{
    const std::string method = JsonField(message, "method");
    if (method == "Runtime.consoleAPICalled") {
        // A number or object has no quoted value, so the description stands in for it.
        std::string text = JsonField(message, "value");
        if (text.empty())
            text = JsonField(message, "description");
        // The text before the colon is what ConsoleProblems later tests.
        return JsonField(message, "type") + ": " + text;
    }
    if (method == "Log.entryAdded")
        return JsonField(message, "level") + ": " + JsonField(message, "text") + " (" +
               JsonField(message, "url") + ")";
    if (method == "Runtime.exceptionThrown")
        return "exception: " + JsonField(message, "text") + " " + JsonField(message, "description");
    return "";
}

} // namespace

// State shared by the reader thread and the callers. mutex guards replies, console and closed, and
// changed is notified after each message and when the pipe ends.
struct DevToolsPage::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Raw replies by command id; Call removes its own once it has read it.
    std::map<int, std::string> replies;
    std::vector<std::string> console;
    bool closed = false;
    std::thread reader;
};

DevToolsPage::DevToolsPage(const std::string &dir, const std::vector<std::string> &flags)
    : m_Shared(new Shared)
{
    int commands[2], replies[2];
    // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of a
    // write end would hide the end of the pipe from its reader.
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argv = {"chromium",
                                     "--headless=new",
                                     "--no-sandbox",
                                     "--use-angle=swiftshader",
                                     "--enable-unsafe-swiftshader",
                                     "--window-size=800,600",
                                     "--remote-debugging-pipe",
                                     "--no-first-run",
                                     "--user-data-dir=" + dir + "/profile"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back("about:blank");
    const std::string log = dir + "/chromium.log";
    // Does not use Spawn, because the child must also set up its two pipe descriptors before it
    // runs the browser.
    m_Pid = fork();
    if (m_Pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The browser reads commands on fd 3 and writes replies on fd 4.
        const int in = fcntl(commands[0], F_DUPFD, 10), out = fcntl(replies[1], F_DUPFD, 10);
        // The ends were first copied to numbers from 10 up, since one of them may itself be 3 or
        // 4: if replies[1] were 3, this dup2 would destroy it. dup2 also clears close-on-exec, so
        // 3 and 4 stay open in the browser.
        dup2(in, 3);
        dup2(out, 4);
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
    // The parent drops the child's ends. If it kept replies[1] open, ReadLoop would never see the
    // pipe end and the destructor's join would hang.
    close(commands[0]);
    close(replies[1]);
    // Stored before the fork result is tested, so that the destructor closes them after a failed
    // fork too.
    m_In = commands[1];
    m_Out = replies[0];
    if (m_Pid < 0)
        return;
    // Has to run before the first Call, which waits for replies that ReadLoop stores.
    m_Shared->reader = std::thread([this] { ReadLoop(); });
    // The first two commands go to the browser itself, as there is no page session yet. The target
    // id from this reply is needed to attach, and attaching gives the session id that later calls
    // carry.
    const std::string target = Call("Target.createTarget", "{\"url\":\"about:blank\"}", false);
    const std::string id = JsonField(target, "targetId");
    if (id.empty())
        return;
    const std::string attached =
        Call("Target.attachToTarget", "{\"targetId\":" + JsonQuote(id) + ",\"flatten\":true}", false);
    m_Session = JsonField(attached, "sessionId");
    // With no session, later calls that need one return an empty string at once.
    if (m_Session.empty())
        return;
    // The browser sends console, log and exception events after these domains are enabled.
    for (const char *domain : {"Runtime.enable", "Log.enable", "Page.enable"})
        Call(domain, "{}");
}

// The order matters: stopping the browser closes its end of the reply pipe, which ends ReadLoop
// and lets the join return. m_Out and m_Shared are in use by that thread until then, so they are
// released last.
DevToolsPage::~DevToolsPage()
{
    if (m_In >= 0)
        close(m_In);
    Stop(m_Pid);
    if (m_Shared->reader.joinable())
        m_Shared->reader.join();
    if (m_Out >= 0)
        close(m_Out);
    delete m_Shared;
}

void DevToolsPage::ReadLoop()
{
    std::string pending;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(m_Out, buf, sizeof buf);
        if (n <= 0)
            break;
        pending.append(buf, static_cast<size_t>(n));
        // Messages end with a zero byte and may be split or joined by read. If a read brings one
        // whole message and the start of another, the first is handled and the rest waits in
        // pending for more bytes.
        for (size_t end; (end = pending.find('\0')) != std::string::npos;) {
            const std::string message = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::lock_guard<std::mutex> lock(m_Shared->mutex);
            // Replies begin with their id, and the number is read after those six characters.
            // Other messages are events, kept when ConsoleLine makes a line of them.
            if (message.compare(0, 6, "{\"id\":") == 0) {
                m_Shared->replies[std::atoi(message.c_str() + 6)] = message;
            } else {
                const std::string line = ConsoleLine(message);
                if (!line.empty())
                    m_Shared->console.push_back(line);
            }
            m_Shared->changed.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    // Wakes a waiting Call at once when the browser goes away, instead of leaving it to run out
    // its time.
    m_Shared->closed = true;
    m_Shared->changed.notify_all();
}

// Sends one command and blocks until its reply, the end of the pipe or the timeout. params must
// already be valid JSON; the result is the raw reply, or an empty string on failure.
std::string DevToolsPage::Call(const std::string &method, const std::string &params, bool session,
                               double seconds)
{
    if (m_In < 0 || (session && m_Session.empty()))
        return "";
    const int id = m_NextId++;
    std::string message =
        "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonQuote(method) + ",\"params\":" + params;
    if (session)
        message += ",\"sessionId\":" + JsonQuote(m_Session);
    message += "}";
    message.push_back('\0');
    // A pipe may take part of a long message, so writing goes on from where it stopped.
    for (size_t done = 0; done < message.size();) {
        const ssize_t n = write(m_In, message.data() + done, message.size() - done);
        if (n <= 0)
            return "";
        done += static_cast<size_t>(n);
    }
    std::unique_lock<std::mutex> lock(m_Shared->mutex);
    // The condition is tested before sleeping, so a reply that arrived before the lock was taken
    // is not missed.
    m_Shared->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                               [&] { return m_Shared->closed || m_Shared->replies.count(id) > 0; });
    const auto it = m_Shared->replies.find(id);
    if (it == m_Shared->replies.end())
        return "";
    std::string reply = it->second;
    m_Shared->replies.erase(it);
    return reply;
}

bool DevToolsPage::Navigate(const std::string &url)
{
    // True means the browser accepted the request, not that the page has finished loading; WaitFor
    // can poll for that.
    return Call("Page.navigate", "{\"url\":" + JsonQuote(url) + "}").find("\"frameId\"") != std::string::npos;
}

std::string DevToolsPage::Evaluate(const std::string &expression, bool *ok)
{
    // String() turns the result into quoted text that JsonField can read: 1+2 comes back as "3",
    // not a bare 3. It also means the argument must be an expression, not a statement.
    const std::string reply =
        Call("Runtime.evaluate",
             "{\"expression\":" + JsonQuote("String(" + expression + ")") + ",\"returnByValue\":true}");
    const bool good = !reply.empty() && reply.find("\"exceptionDetails\"") == std::string::npos &&
                      reply.find("\"error\"") == std::string::npos;
    // Lets a caller tell an empty result from a failed evaluation.
    if (ok)
        *ok = good;
    return good ? JsonField(reply, "value") : "";
}

bool DevToolsPage::WaitFor(const std::string &expression, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // The double negation makes a truthy value read "true". An expression that throws gives an
        // empty string, so polling goes on, which suits a page still loading.
        if (Evaluate("!!(" + expression + ")") == "true")
            return true;
        // Gives up early once the browser has exited, rather than polling until the deadline.
        if (m_Pid <= 0 || waitpid(m_Pid, nullptr, WNOHANG) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void DevToolsPage::Click(double x, double y)
{
    // Each Call waits for its reply, so the press is handled before the release is sent.
    for (const char *type : {"mousePressed", "mouseReleased"})
        Call("Input.dispatchMouseEvent", "{\"type\":\"" + std::string(type) +
                                             "\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                                             ",\"button\":\"left\",\"buttons\":1,\"clickCount\":1}");
}

void DevToolsPage::Press(const std::string &key)
{
    std::string code, text = key;
    int keyCode = 0;
    if (key == "Enter") {
        code = "Enter", keyCode = 13, text = "\r";
    } else if (key == " ") {
        code = "Space", keyCode = 32;
    } else if (key == "Escape") {
        code = "Escape", keyCode = 27, text = "";
    } else if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
        // For "a" this gives code KeyA and key code 65. Keys outside these branches keep an empty
        // code and key code 0.
        code = std::string("Key") + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        keyCode = std::toupper(static_cast<unsigned char>(key[0]));
    }
    const std::string common = ",\"key\":" + JsonQuote(key) + ",\"code\":" + JsonQuote(code) +
                               ",\"windowsVirtualKeyCode\":" + std::to_string(keyCode);
    // A key that types nothing, such as Escape, goes as rawKeyDown without a text field.
    Call("Input.dispatchKeyEvent", "{\"type\":\"" + std::string(text.empty() ? "rawKeyDown" : "keyDown") +
                                       "\"" + common + (text.empty() ? "" : ",\"text\":" + JsonQuote(text)) +
                                       "}");
    Call("Input.dispatchKeyEvent", "{\"type\":\"keyUp\"" + common + "}");
}

std::vector<std::string> DevToolsPage::Console() const
{
    // Returns a copy made under the lock, as the reader thread may be adding lines.
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    return m_Shared->console;
}

std::vector<std::string> DevToolsPage::ConsoleProblems() const
{
    std::vector<std::string> problems;
    // Tests the start of the line alone: "error: x" is a problem, "log: an error" is not.
    for (const std::string &line : Console())
        if (line.rfind("warning", 0) == 0 || line.rfind("error", 0) == 0 || line.rfind("exception", 0) == 0)
            problems.push_back(line);
    return problems;
}
