#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "demo.h"

namespace
{

// Each scene window with the seconds one kept frame of it takes at 800x600 (rendering, read-back,
// conversion and encoding together) and one frame before --from (the scenes' own work, nothing
// drawn), measured over the whole show and scaled to a quiet 2-core machine with llvmpipe.
struct Window {
    float until;
    double keptSeconds, skippedSeconds;
};
const Window WINDOWS[] = {
    {WINDOW_MODEL.lo, 0.0251, 0.00002},     // cloud backdrop and overlays
    {WINDOW_MODEL.hi, 0.0262, 0.00003},     // animated model
    {WINDOW_SPHERE.lo, 0.0337, 0.00001},    // backdrop, corner circles
    {WINDOW_SPHERE.hi, 0.0427, 0.00024},    // noise-deformed sphere
    {WINDOW_KNOT.hi, 0.0687, 0.00031},      // knot of additive sprites
    {WINDOW_LANDSCAPE.hi, 0.0270, 0.00091}, // terrain flight
    {WINDOW_STROBE.hi, 0.0304, 0.00016},    // tunnel and strobe
    {WINDOW_RING.hi, 0.0608, 0.00032},      // ring with large additive sprites
    {SHOW_END + 1.0f, 0.0308, 0.00025},     // metaballs
};
constexpr int WINDOW_COUNT = sizeof WINDOWS / sizeof WINDOWS[0];
constexpr int CATEGORIES = 2 * WINDOW_COUNT; // kept and skipped frames of each window
constexpr double ENOUGH_SECONDS = 0.5;       // of a window measured before its own rate is trusted

} // namespace

std::string Clock(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

Progress::Progress(int64_t first, int64_t end, int fps, const PictureLayout &layout)
    : m_First(first), m_End(end), m_Fps(fps), m_Tty(isatty(STDERR_FILENO) != 0), m_Prior(CATEGORIES),
      m_Total(CATEGORIES), m_DoneCost(CATEGORIES), m_Seconds(CATEGORIES)
{
    // Drawing and encoding grow with the pixels; the scenes' own work (what advancing costs) does not.
    m_PixelFactor = static_cast<double>(layout.RenderWidth()) * layout.RenderHeight() / (800.0 * 600.0);
    for (int w = 0; w < WINDOW_COUNT; ++w) {
        m_Prior[2 * w] =
            WINDOWS[w].skippedSeconds + (WINDOWS[w].keptSeconds - WINDOWS[w].skippedSeconds) * m_PixelFactor;
        m_Prior[2 * w + 1] = WINDOWS[w].skippedSeconds;
    }
    for (int64_t k = 0; k < end; ++k)
        m_Total[Category(k)] += m_Prior[Category(k)];
}

int Progress::Category(int64_t frame) const
{
    const float t = static_cast<float>(static_cast<double>(frame) / m_Fps);
    int w = 0;
    while (w + 1 < WINDOW_COUNT && t >= WINDOWS[w].until)
        ++w;
    return 2 * w + (frame < m_First ? 1 : 0);
}

double Progress::RoughSeconds() const
{
    double sum = 0.0;
    for (double t : m_Total)
        sum += t;
    return sum;
}

double Progress::SecondsLeft(bool span) const
{
    // The overall rate: of kept frames once there are any, since those are what remains.
    double seconds = 0.0, cost = 0.0;
    for (int pass = 0; pass < 2 && cost <= 0.0; ++pass)
        for (int c = 0; c < CATEGORIES; ++c)
            if (pass == 1 || c % 2 == 0) {
                seconds += m_Seconds[c];
                cost += m_DoneCost[c];
            }
    const double overall = cost > 0.0 ? seconds / cost : 1.0;
    double left = 0.0;
    for (int c = span ? 0 : 1; c < CATEGORIES; c += 2) {
        const double rate =
            m_Seconds[c] >= ENOUGH_SECONDS && m_DoneCost[c] > 0.0 ? m_Seconds[c] / m_DoneCost[c] : overall;
        left += std::max(0.0, m_Total[c] - m_DoneCost[c]) * rate;
    }
    return left;
}

void Progress::Frame(int64_t index)
{
    const auto now = std::chrono::steady_clock::now();
    if (index == 0)
        m_Last = now;
    const int c = Category(index);
    m_DoneCost[c] += m_Prior[c];
    m_Seconds[c] += std::chrono::duration<double>(now - m_Last).count();
    if (index == m_First)
        m_SpanStart = m_Last; // the span's first frame took the time since the last one advanced
    m_Last = now;

    // Two steps, each counted on its own: advancing to --from (nothing drawn), then the span.
    const bool span = index >= m_First;
    const int64_t done = span ? index - m_First + 1 : index + 1;
    const int64_t total = span ? m_End - m_First : m_First;
    const int percent = static_cast<int>(100 * done / total);
    const bool last = done == total;
    int &lastTenth = span ? m_LastTenth : m_AdvanceTenth;
    if (m_Tty) {
        if (!last && now - m_Shown < std::chrono::milliseconds(250))
            return;
    } else if (percent / 10 == lastTenth && !last) {
        return;
    }
    m_Shown = now;
    lastTenth = percent / 10;
    const double show = static_cast<double>(index) / m_Fps;
    const std::string left = index == 0 ? "--:--" : Clock(SecondsLeft(span));
    char line[160];
    if (span) {
        const double wall = std::chrono::duration<double>(now - m_SpanStart).count();
        std::snprintf(line, sizeof line, "capture: %3d%%  frame %lld/%lld  show %6.2f s  %5.1f fps  %s left",
                      percent, static_cast<long long>(done), static_cast<long long>(total), show,
                      wall > 0.0 ? done / wall : 0.0, left.c_str());
    } else {
        std::snprintf(line, sizeof line, "capture: advancing to %.2f s  %3d%%  show %6.2f s  %s left to it",
                      static_cast<double>(m_First) / m_Fps, percent, show, left.c_str());
    }
    // On a terminal the finished advance keeps its own line above the span's.
    std::fprintf(stderr, m_Tty ? "\r%s\033[K" : "%s\n", line);
    if (m_Tty && last)
        std::fputc('\n', stderr);
}

void Progress::Interrupted()
{
    if (m_Tty)
        std::fputc('\n', stderr);
}
