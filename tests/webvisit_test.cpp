// The browser edition as a visitor meets it, in headless Chromium driven through DevTools with
// trusted input (a click or key press that lets the page start its audio): the start screen, a
// click, Enter or Space to start, the end and Escape offering to play again from the beginning
// with the music, and every failure told on the page in one sentence with nothing thrown. Runs
// are short (a start near the end of the show) and share one page build. Skipped where
// Emscripten or Chromium is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "demo.h"
#include "testsupport.h"
#include "webpage.h"

namespace
{

constexpr double LOAD_WAIT = 180; // seconds for the page to load and start up on a loaded machine
constexpr double RUN_WAIT = 120;  // seconds for a few seconds of show on a loaded machine

// The page's words: the start screen, the action line and the messages.
std::string ScreenText(DevToolsPage &page)
{
    return page.Evaluate("document.getElementById('screen').textContent");
}
std::string Messages(DevToolsPage &page)
{
    return page.Evaluate("document.getElementById('messages').textContent");
}
std::string Action(DevToolsPage &page)
{
    return page.Evaluate("document.getElementById('action').textContent");
}
std::string State(DevToolsPage &page)
{
    return page.Evaluate("document.body.dataset.state");
}
// The first line of a content file that is neither empty nor a comment.
std::string ContentLine(const std::string &name)
{
    std::ifstream in(SourceDir() + "/content/" + name);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            return line;
    return "";
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    return all;
}

// The site once, built and shared by the tests of this program.
const std::string &Site()
{
    static const std::string site = [] {
        static ScratchDir dir("webvisit-build");
        return BuildWebPage(dir.file("build.log"));
    }();
    return site;
}

// Checks, after a replay began: the show counts from the start again, on the music's clock,
// which plays from the start too.
void ExpectPlayingFromTheStart(DevToolsPage &page)
{
    ASSERT_TRUE(page.WaitFor("Module.ccall('kaleidra_web_show_time', 'number', [], []) > 0.5", RUN_WAIT))
        << "the show did not run again";
    const std::string clocks = page.Evaluate(
        "[Module.ccall('kaleidra_web_show_time', 'number', [], []), Module.ccall('kaleidra_web_on_music', "
        "'number', [], []), ShowMusic.position(), ShowMusic.playing()].join(' ')");
    double show = 0, music = 0;
    int onMusic = 0;
    char playing[8] = "";
    ASSERT_EQ(std::sscanf(clocks.c_str(), "%lf %d %lf %7s", &show, &onMusic, &music, playing), 4) << clocks;
    EXPECT_LT(show, 30.0) << "the show did not start from the beginning";
    EXPECT_EQ(onMusic, 1) << "the music does not keep the clock";
    EXPECT_STREQ(playing, "true");
    // Read after the frame: the song is at or past the frame's time, not a whole run away.
    EXPECT_GE(music, show - 0.02);
    EXPECT_LT(music - show, 5.0);
}

} // namespace

TEST(WebVisit, ClickStartsTheShowAndTheEndOrEscapePlaysItAgainFromTheStart)
{
    if (!WebToolsInstalled())
        GTEST_SKIP() << "Emscripten or Chromium is not installed (scripts/install-deps)";
    ASSERT_FALSE(Site().empty()) << "the page does not build";
    ScratchDir dir("webvisit-play");
    PageServer server(Site(), dir.file("server.log"));
    ASSERT_NE(server.Port(), 0);
    DevToolsPage page(dir.path());
    ASSERT_TRUE(page.Ready()) << LogTail(dir.file("chromium.log"));
    // Three seconds before the end, so that the end comes soon.
    ASSERT_TRUE(page.Navigate(server.Url("index.html?t=" + std::to_string(SHOW_END - 3))));
    ASSERT_TRUE(page.WaitFor("document.body.dataset.state === 'ready'", LOAD_WAIT))
        << State(page) << ": " << Action(page) << Messages(page);

    // The start screen: title, running time, credits and controls, and the whole download counted.
    const std::string screen = ScreenText(page);
    const int length = static_cast<int>(SHOW_END);
    char running[16];
    std::snprintf(running, sizeof running, "%d:%02d", length / 60, length % 60);
    for (const std::string &words :
         {ContentLine("logo.txt"), std::string(running), ContentLine("credits.txt"),
          std::string("Enter or Space"), std::string("full screen"), std::string("Escape")})
        EXPECT_NE(screen.find(words), std::string::npos) << "'" << words << "' is not on: " << screen;
    EXPECT_NE(page.Evaluate("document.getElementById('progress').textContent").find("(100 %)"),
              std::string::npos);
    EXPECT_EQ(Messages(page), "");

    // A click (as a person's) starts it with the music, and the end offers to play again.
    page.Click(400, 300);
    ASSERT_TRUE(page.WaitFor("document.body.dataset.state === 'playing'", RUN_WAIT)) << State(page);
    ASSERT_TRUE(page.WaitFor("document.body.dataset.state === 'ended'", RUN_WAIT)) << "the show did not end";
    EXPECT_NE(Action(page).find("play it again"), std::string::npos) << Action(page);
    EXPECT_EQ(page.Evaluate("JSON.stringify(ShowMusic.status())"),
              "{\"playing\":false,\"context\":\"closed\"}");

    // Enter plays it again from the start, picture and music together.
    page.Press("Enter");
    ASSERT_TRUE(page.WaitFor("document.body.dataset.state === 'playing'", RUN_WAIT)) << State(page);
    ExpectPlayingFromTheStart(page);

    // Escape stops it to the same offer; Space plays again from the start.
    page.Press("Escape");
    ASSERT_TRUE(page.WaitFor("document.body.dataset.state === 'ended'", RUN_WAIT))
        << "Escape did not stop it";
    EXPECT_EQ(page.Evaluate("JSON.stringify(ShowMusic.status())"),
              "{\"playing\":false,\"context\":\"closed\"}");
    page.Press(" ");
    ASSERT_TRUE(page.WaitFor("document.body.dataset.state === 'playing'", RUN_WAIT)) << State(page);
    ExpectPlayingFromTheStart(page);

    // Nothing in the console but the show's own lines.
    EXPECT_EQ(Joined(page.ConsoleProblems()), "") << "the whole console:\n" << Joined(page.Console());

    // A lost drawing context is said, and the show stops.
    page.Evaluate("Module.canvas.getContext('webgl').getExtension('WEBGL_lose_context').loseContext()");
    ASSERT_TRUE(page.WaitFor("document.body.dataset.state === 'failed'", RUN_WAIT)) << State(page);
    EXPECT_NE(Action(page).find("graphics context was lost"), std::string::npos) << Action(page);
    EXPECT_EQ(page.Evaluate("ShowMusic.playing()"), "false");
}

// Each failure a query or a missing file can cause: one sentence on the page, no exception, and the
// page still offers what it can (the start screen, or the frames that were valid).
TEST(WebVisit, EachFailureIsOneSentenceOnThePage)
{
    if (!WebToolsInstalled())
        GTEST_SKIP() << "Emscripten or Chromium is not installed (scripts/install-deps)";
    ASSERT_FALSE(Site().empty()) << "the page does not build";
    struct Case {
        const char *name, *missing, *query, *flag; // the file left out of the site, "" for none
        const char *done;                          // what the page comes to
        const char *where, *sentence;              // "action" or "messages", and what it says
    };
    const Case cases[] = {
        {"no data", "show.data", "", "", "failed", "action",
         "Could not download show.data: the server answered 404 Not Found."},
        {"no music", "music.mp3", "", "", "ready", "messages",
         "Could not download music.mp3: the server answered 404 Not Found; the show plays without music."},
        {"t infinite", "", "?t=Infinity", "", "ready", "messages",
         "The start time t=Infinity is not a number of seconds; the show starts from the beginning."},
        {"t past the end", "", "?t=1000", "", "ready", "messages",
         "The start time t=1000 lies outside the show (0 to 118 s); the show starts from the beginning."},
        {"frames huge", "", "?frames=1e9", "", "frames", "messages",
         "Frame times 1e9 are not show times (0 to 118 s) and are left out."},
        {"frames damaged", "", "?frames=1,,x,5", "", "frames", "messages",
         "Frame times (empty), x are not show times (0 to 118 s) and are left out."},
        {"no WebGL", "", "", "--disable-webgl", "failed", "action",
         "This browser cannot draw the show: WebGL is turned off or not supported."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("webvisit-fail");
        std::string site = Site();
        if (*c.missing) {
            site = dir.file("site");
            ASSERT_EQ(RunCommand("mkdir " + ShellQuote(site)), 0);
            for (const std::string &name : ListTree(Site())) {
                if (name.rfind(c.missing, 0) != 0) {
                    ASSERT_EQ(RunCommand("ln -s " + ShellQuote(Site() + "/" + name) + " " +
                                         ShellQuote(site + "/" + name)),
                              0);
                }
            }
        }
        PageServer server(site, dir.file("server.log"));
        ASSERT_NE(server.Port(), 0);
        std::vector<std::string> flags;
        if (*c.flag)
            flags.push_back(c.flag);
        DevToolsPage page(dir.path(), flags);
        ASSERT_TRUE(page.Ready()) << LogTail(dir.file("chromium.log"));
        ASSERT_TRUE(page.Navigate(server.Url(std::string("index.html") + c.query)));
        const std::string done = std::string(c.done) == "frames"
                                     ? "document.title === 'kaleidra frames done'"
                                     : "document.body.dataset.state === '" + std::string(c.done) + "'";
        ASSERT_TRUE(page.WaitFor(done, LOAD_WAIT)) << State(page) << ": " << Action(page) << Messages(page);
        const std::string said = std::string(c.where) == "action" ? Action(page) : Messages(page);
        EXPECT_EQ(said, c.sentence);

        if (std::string(c.name) == "frames damaged") {
            EXPECT_EQ(
                page.Evaluate("[...document.querySelectorAll('pre.frame')].map(p => p.dataset.time).join()"),
                "1.000,5.000");
        }
        if (std::string(c.name) == "no music") {
            // It plays, silently, on a click.
            page.Click(400, 300);
            EXPECT_TRUE(
                page.WaitFor("Module.ccall('kaleidra_web_show_time', 'number', [], []) > 0.5", RUN_WAIT));
            EXPECT_EQ(page.Evaluate("Module.ccall('kaleidra_web_on_music', 'number', [], [])"), "0");
        }
        // A missing file is also the browser's own console error; nothing else is.
        std::vector<std::string> problems;
        for (const std::string &line : page.ConsoleProblems())
            if (!(*c.missing && line.find("404") != std::string::npos &&
                  line.find(c.missing) != std::string::npos))
                problems.push_back(line);
        EXPECT_EQ(Joined(problems), "") << "the whole console:\n" << Joined(page.Console());
    }
}
