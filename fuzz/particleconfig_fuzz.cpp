// fuzz-sources: engine/src/particles/tparticle.cpp engine/src/particles/tparticleeffects.cpp engine/src/terrain/tlandscapeenvironment.cpp engine/src/sky/tfog.cpp
// Hands arbitrary bytes to the particle and environment configuration readers as their files. The
// first byte picks the reader (particle types 1 to 6, or the environment); the rest is the file.
// Every read must stay inside its line buffer and every record must come out usable: registered,
// drawn and released again. Reports print a line each; run with -close_fd_mask=2.
#include <GL/gl.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "qorassert.h"
#include "tlandscapeenvironment.h"
#include "tparticle.h"
#include "tskysystem.h"
#include "ttexture.h"
#include "ttimer.h"

// Every call below is a valid one, so a failed check is a finding.
void qorAssertFailed(const char *, const char *, int)
{
    std::abort();
}

namespace
{
const char *const TYPE_NAMES[6] = {"bitmapped_explosions", "bubbles", "rain", "smoke", "snow", "sparks"};
// A line is at most 255 characters, so no name the readers build can be longer than this.
const size_t LONGEST_TEXTURE = std::strlen("data//textures//particles//") + 255;
} // namespace

// Stand-ins for the texture loader and the sky, which have fuzz targets and tests of their own;
// these check what the readers hand them.
long TTexture::Load(char *name, long, long, long)
{
    if (std::strlen(name) > LONGEST_TEXTURE || std::strchr(name, '\n'))
        std::abort();
    return 1;
}

TSkySystem::TSkySystem()
    : m_LayerCount(0), m_TexID(nullptr), m_SkyType(2), m_LayerColor(nullptr), m_ScrollSpeed(nullptr),
      m_pTexture(nullptr)
{
}
TSkySystem::~TSkySystem() {}
void TSkySystem::Init(char *fn)
{
    if (std::strlen(fn) > 255 || std::strchr(fn, '\n'))
        std::abort();
    m_LayerCount = 1;
}
void TSkySystem::Render(TTimer *timer)
{
    if (!timer)
        std::abort();
}

// The GL calls of the fog and the environment only hand values over; no context is needed.
extern "C" {
void glFogf(GLenum, GLfloat) {}
void glFogfv(GLenum, const GLfloat *) {}
void glFogi(GLenum, GLint) {}
void glEnable(GLenum) {}
void glDisable(GLenum) {}
void glPushAttrib(GLbitfield) {}
void glPopAttrib() {}
void glMatrixMode(GLenum) {}
void glPushMatrix() {}
void glPopMatrix() {}
}

namespace
{

struct Reader : TParticle {
    explicit Reader(TTimer *t) : TParticle(t) {}
    using TParticle::Init;
};

// The readers open fixed relative paths, so each run works inside a scratch folder.
struct Scratch {
    std::string path = "/tmp/particleconfig_fuzz_" + std::to_string(getpid());
    Scratch()
    {
        for (const char *t : TYPE_NAMES)
            std::filesystem::create_directories(path + "/data/config/particles/" + t);
        std::filesystem::create_directories(path + "/data/config/environment");
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Scratch scratch;
    if (size == 0)
        return 0;
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(scratch.path.c_str()) != 0)
        std::abort();

    TTimer timer;
    const int pick = data[0] % 7;
    if (pick < 6) {
        const int type = pick + 1;
        const std::string name = std::string(TYPE_NAMES[pick]) + ".cfg";
        WriteFile(std::string("data/config/particles/") + TYPE_NAMES[pick] + "/" + name, data + 1, size - 1);
        Reader particles(&timer);
        particles.Release();
        particles.Init(name.c_str(), type);
        if (TParticle::GetDefaultCount() != 1)
            std::abort();
        const IParticleDefaultInfo *info = TParticle::GetDefault(0);
        if (info->firstKind < 0 || info->firstKind > 4 || info->secondKind < 0 || info->secondKind > 4)
            std::abort();
        if ((info->extra != nullptr) != (type <= TParticle::E_SMOKE))
            std::abort();
        // A record short of its type's defaults still serves Add and Render.
        particles.Init();
        IParticleContainer c;
        c.type = type;
        c.position = IVector3D(0, 0, 0);
        particles.Add(&c);
        const IVector3D v(0, 0, 0);
        particles.Render(&v, &v);
        particles.Release();
    } else {
        WriteFile("data/config/environment/fuzz.env", data + 1, size - 1);
        TLandscapeEnvironment env(&timer);
        env.Init("fuzz.env");
        env.UseParticles(true);
        const IVector3D v(0, 0, 0);
        env.Render(&v, &v);
        TParticle(&timer).Release();
    }

    if (fchdir(home) != 0)
        std::abort();
    close(home);
    return 0;
}
