// The browser edition as a site: web/make-site writes the page's files alone, each with its
// brotli and gzip forms, and scripts/serve-web sends whichever form the request's Accept-Encoding
// takes, nothing outside the folder. ./run --web checks its port before building and says in one
// line which port is taken and how to pick another. The site here is a small one made in the test;
// no Emscripten is needed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "testsupport.h"
#include "webpage.h"

namespace
{

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// One request on its own connection (the server answers HTTP/1.0 and closes it).
Response Fetch(int port, const std::string &target, const std::string &acceptEncoding, bool head = false)
{
    Response r;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            close(fd);
        return r;
    }
    std::string request = std::string(head ? "HEAD " : "GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!acceptEncoding.empty())
        request += "Accept-Encoding: " + acceptEncoding + "\r\n";
    request += "Connection: close\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    std::string raw;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        raw.append(buf, static_cast<size_t>(n));
    close(fd);
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return r;
    r.body = raw.substr(end + 4);
    const std::string head_ = raw.substr(0, end);
    r.status = std::atoi(head_.c_str() + head_.find(' ') + 1);
    for (size_t p = head_.find("\r\n"); p != std::string::npos;) {
        const size_t q = head_.find("\r\n", p + 2);
        const std::string line = head_.substr(p + 2, q == std::string::npos ? std::string::npos : q - p - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        p = q;
    }
    return r;
}

std::string Text(const std::vector<unsigned char> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The body decoded by the coding's own command-line tool; "" when it does not decode.
std::string Decode(const ScratchDir &dir, const std::string &body, const std::string &coding)
{
    const std::string in = dir.file("body." + coding), out = dir.file("body.out");
    WriteBytes(in, std::vector<unsigned char>(body.begin(), body.end()));
    const std::string tool = coding == "br" ? "brotli -d -c " : "gzip -d -c ";
    if (RunCommand(tool + ShellQuote(in) + " > " + ShellQuote(out) + " 2>/dev/null") != 0)
        return "";
    return Text(ReadBytes(out));
}

// A port nobody listens on, held by a listening socket of the test's own while it lives.
class HeldPort
{
  public:
    HeldPort()
    {
        m_Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_Fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && listen(m_Fd, 1) == 0 &&
            getsockname(m_Fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            m_Port = ntohs(addr.sin_port);
    }
    ~HeldPort() { close(m_Fd); }
    int Port() const { return m_Port; }

  private:
    int m_Fd = -1;
    int m_Port = 0;
};

// A small site made by the build's own tool: a page and a data file, both compressible.
class SiteTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (int i = 0; i < 200; ++i)
            m_Page += "<p>line " + std::to_string(i) + " of the page</p>\n";
        for (int i = 0; i < 50000; ++i)
            m_Data.push_back(static_cast<char>((i * 7) % 13));
        const std::string src = m_Dir.file("src");
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(src)), 0);
        WriteBytes(src + "/index.html", std::vector<unsigned char>(m_Page.begin(), m_Page.end()));
        WriteBytes(src + "/show.data", std::vector<unsigned char>(m_Data.begin(), m_Data.end()));
        WriteBytes(m_Dir.file("secret.txt"), {'n', 'o'});
        ASSERT_EQ(RunCommand(ShellQuote(SourceDir() + "/web/make-site") + " " + ShellQuote(m_Site) + " " +
                             ShellQuote(src + "/index.html") + " " + ShellQuote(src + "/show.data")),
                  0);
    }

    ScratchDir m_Dir{"webserve"};
    std::string m_Site = m_Dir.file("site");
    std::string m_Page, m_Data;
};

} // namespace

TEST_F(SiteTest, HoldsThePageFilesEachPrecompressed)
{
    EXPECT_EQ(ListTree(m_Site), (std::set<std::string>{"index.html", "index.html.br", "index.html.gz",
                                                       "show.data", "show.data.br", "show.data.gz"}));
    EXPECT_EQ(Text(ReadBytes(m_Site + "/index.html")), m_Page);
    for (const char *coding : {"br", "gzip"}) {
        const std::string ext = std::string(coding) == "br" ? ".br" : ".gz";
        const std::string packed = Text(ReadBytes(m_Site + "/show.data" + ext));
        EXPECT_LT(packed.size(), m_Data.size() / 4) << coding;
        EXPECT_EQ(Decode(m_Dir, packed, coding), m_Data) << coding;
    }
    // Made again, the folder is replaced whole: a file no longer named does not stay.
    ASSERT_EQ(RunCommand(ShellQuote(SourceDir() + "/web/make-site") + " " + ShellQuote(m_Site) + " " +
                         ShellQuote(m_Dir.file("src/index.html"))),
              0);
    EXPECT_EQ(ListTree(m_Site), (std::set<std::string>{"index.html", "index.html.br", "index.html.gz"}));
}

TEST_F(SiteTest, ServerSendsTheCodingTheRequestTakes)
{
    PageServer server(m_Site, m_Dir.file("server.log"));
    ASSERT_NE(server.Port(), 0) << server.Log();
    struct Case {
        const char *accept, *coding; // "" for the file as it is
    };
    const Case cases[] = {
        {"", ""},
        {"identity", ""},
        {"gzip", "gzip"},
        {"br", "br"},
        {"gzip, deflate, br", "br"},
        {"GZIP;q=1.0", "gzip"},
        {"br;q=0, gzip", "gzip"},
        {"gzip;q=0.8, br;q=0.3", "gzip"},
        {"br;q=0, gzip;q=0", ""},
        {"*", "br"},
        {"deflate", ""},
    };
    for (const char *path : {"/show.data", "/", "/index.html"}) {
        const std::string &plain = std::string(path) == "/show.data" ? m_Data : m_Page;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(path) + " with Accept-Encoding '" + c.accept + "'");
            Response r = Fetch(server.Port(), path, c.accept);
            ASSERT_EQ(r.status, 200);
            EXPECT_EQ(r.headers.count("content-encoding") ? r.headers.at("content-encoding") : "", c.coding);
            EXPECT_EQ(r.headers.count("content-length") ? r.headers.at("content-length") : "",
                      std::to_string(r.body.size()));
            EXPECT_EQ(r.headers.count("vary") ? r.headers.at("vary") : "", "Accept-Encoding");
            EXPECT_EQ(r.headers["content-type"], std::string(path) == "/show.data"
                                                     ? "application/octet-stream"
                                                     : "text/html; charset=utf-8");
            if (*c.coding == 0)
                EXPECT_EQ(r.body, plain);
            else
                EXPECT_EQ(Decode(m_Dir, r.body, c.coding), plain);
        }
    }
    // HEAD: the same headers, no body.
    Response head = Fetch(server.Port(), "/show.data", "br", true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-encoding"], "br");
    EXPECT_EQ(head.body, "");
}

TEST_F(SiteTest, ServerSendsNothingOutsideTheSite)
{
    PageServer server(m_Site, m_Dir.file("server.log"));
    ASSERT_NE(server.Port(), 0) << server.Log();
    for (const char *path : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/missing.js",
                             "/.hidden", "//etc/passwd", "/src/index.html"}) {
        const Response r = Fetch(server.Port(), path, "gzip, br");
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_NE(r.body, "no") << path;
        EXPECT_EQ(r.body.find("<p>line"), std::string::npos) << path;
    }
}

// The server says where to open the show and how to stop it; a taken port is one line and a
// non-zero exit, from ./run --web before anything is built, and from the server itself.
TEST(WebServe, TakenPortIsOneLineBeforeBuilding)
{
    ScratchDir dir("webserve-port");
    HeldPort held;
    ASSERT_NE(held.Port(), 0);
    const std::string port = std::to_string(held.Port());
    // A web folder of its own: were the port check missing, the build would start there.
    const std::string web = dir.file("web");
    const int code = RunCommand(
        "cd " + ShellQuote(SourceDir()) + " && KALEIDRA_WEB_PORT=" + port +
        " KALEIDRA_WEB_DIR=" + ShellQuote(web) + " KALEIDRA_BUILD_DIR=" + ShellQuote(dir.file("native")) +
        " timeout 60 ./run --web > " + ShellQuote(dir.file("out")) + " 2> " + ShellQuote(dir.file("err")));
    EXPECT_EQ(code, 1);
    const std::string err = Text(ReadBytes(dir.file("err")));
    EXPECT_EQ(Text(ReadBytes(dir.file("out"))), "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("port " + port + " on 127.0.0.1 is taken"), std::string::npos) << err;
    EXPECT_NE(err.find("KALEIDRA_WEB_PORT="), std::string::npos) << err;
    EXPECT_FALSE(FileExists(web) || FileExists(dir.file("native"))) << "it built before checking the port";

    // The server itself, on a port taken between the check and the start.
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.file("site")) + " && echo hi > " +
                         ShellQuote(dir.file("site/index.html"))),
              0);
    EXPECT_EQ(RunCommand(ShellQuote(SourceDir() + "/scripts/serve-web") + " " + ShellQuote(dir.file("site")) +
                         " " + port + " > /dev/null 2> " + ShellQuote(dir.file("err2"))),
              1);
    const std::string err2 = Text(ReadBytes(dir.file("err2")));
    EXPECT_EQ(std::count(err2.begin(), err2.end(), '\n'), 1) << err2;
    EXPECT_NE(err2.find("port " + port + " on 127.0.0.1 is taken"), std::string::npos) << err2;

    // A free port: the server says how to open the show and how to stop it.
    PageServer server(dir.file("site"), dir.file("server.log"));
    ASSERT_NE(server.Port(), 0) << server.Log();
    const std::string log = server.Log();
    EXPECT_NE(log.find("open http://127.0.0.1:" + std::to_string(server.Port()) + "/ in a browser"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Ctrl-C stops the server"), std::string::npos) << log;
}
