#include "tparticle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "internal/descriptionfile.h"
#include "qorassert.h"
#include "ttexture.h"

const int TParticle::E_BITMAPPEDEXPLOSION;
const int TParticle::E_BUBBLES;
const int TParticle::E_RAIN;
const int TParticle::E_SMOKE;
const int TParticle::E_SNOW;
const int TParticle::E_SPARKS;
const int TParticle::E_MANUAL;

namespace
{

const char *const SOURCE = "src/tparticle.cpp";
const char *const TEXTURE_DIR = "data//textures//particles//";
// Explosion files name their texture with its leading separator.
const char *const EXPLOSION_TEXTURE_DIR = "data//textures//particles";

struct ITypeFiles {
    const char *dir;
    const char *file;
    int lines; // lines the reader takes from a file of this type
};

const ITypeFiles TYPE_FILES[6] = {
    {"data//config//particles//bitmapped_explosions//", "bitmapped_explosions.cfg", 18},
    {"data//config//particles//bubbles//", "bubbles.cfg", 23},
    {"data//config//particles//rain//", "rain.cfg", 16},
    {"data//config//particles//smoke//", "smoke.cfg", 23},
    {"data//config//particles//snow//", "snow.cfg", 16},
    {"data//config//particles//sparks//", "sparks.cfg", 16},
};

struct IKeyword {
    const char *word;
    double (*function)(double);
    int kind;
};

const IKeyword KEYWORDS[] = {
    {"E_SIN", static_cast<double (*)(double)>(std::sin), 1},
    {"E_COS", static_cast<double (*)(double)>(std::cos), 2},
    {"E_TAN", static_cast<double (*)(double)>(std::tan), 3},
    {"E_RAND", nullptr, 4},
};

// A default record with the type it was read for, so its type record is freed as what it is.
struct IDefaultEntry {
    IParticleDefaultInfo info;
    int type;
};

void FreeExtra(IDefaultEntry &e)
{
    switch (e.type) {
    case TParticle::E_BITMAPPEDEXPLOSION:
        delete static_cast<IParticleBitmappedExplosionsDefaultInfo *>(e.info.extra);
        break;
    case TParticle::E_BUBBLES:
        delete static_cast<IParticleBubblesDefaultInfo *>(e.info.extra);
        break;
    case TParticle::E_RAIN:
        delete static_cast<IParticleRainDefaultInfo *>(e.info.extra);
        break;
    case TParticle::E_SMOKE:
        delete static_cast<IParticleSmokeDefaultInfo *>(e.info.extra);
        break;
    default:
        break;
    }
    e.info.extra = nullptr;
}

// The default list owns the type records; clearing it, or unloading the library, frees them.
class TDefaultList
{
  public:
    ~TDefaultList() { Clear(); }
    void Clear()
    {
        for (IDefaultEntry &e : m_Entries)
            FreeExtra(e);
        m_Entries.clear();
    }
    std::vector<IDefaultEntry> m_Entries;
};

TDefaultList gParticleDefaults;
// A deque: appending keeps every entry where it is, so a handler that registers a container from
// Render still holds a valid pointer to the one it was given.
std::deque<IParticleContainer> gParticleContainers;
std::vector<IParticleShape> gParticleShapes;

// The description file's lines, each as a C string, so a line cut short by a NUL byte reads as
// its first part. Past the end every line is empty, so every field read there reads as 0.
class TLineReader
{
  public:
    explicit TLineReader(const char *path) : m_File(path) {}
    bool IsOpen() const { return m_File.IsOpen(); }
    const char *Next()
    {
        m_File.Next(&m_Line);
        return m_Line.c_str();
    }
    float Number() { return TDescriptionFile::ToFloat(Next()); }
    int Read() const { return m_File.LinesRead(); }

  private:
    TDescriptionFile m_File;
    std::string m_Line;
};

void ParseKeyword(const char *line, double (**function)(double), int *kind)
{
    for (const IKeyword &k : KEYWORDS)
        if (std::strcmp(line, k.word) == 0) {
            *function = k.function;
            *kind = k.kind;
            return;
        }
}

bool IsTrue(const char *line)
{
    return std::strcmp(line, "TRUE") == 0;
}

// The type's record, zeroed, so lines a short file lacks read as 0.
void *NewExtra(int type)
{
    switch (type) {
    case TParticle::E_BITMAPPEDEXPLOSION:
        return new IParticleBitmappedExplosionsDefaultInfo();
    case TParticle::E_BUBBLES:
        return new IParticleBubblesDefaultInfo();
    case TParticle::E_RAIN:
        return new IParticleRainDefaultInfo();
    case TParticle::E_SMOKE:
        return new IParticleSmokeDefaultInfo();
    default:
        return nullptr;
    }
}

void ReadTypeLines(TLineReader &in, int type, void *extra)
{
    if (type == TParticle::E_BITMAPPEDEXPLOSION) {
        auto *d = static_cast<IParticleBitmappedExplosionsDefaultInfo *>(extra);
        d->second = in.Number();
        d->first = in.Number();
    } else if (type == TParticle::E_BUBBLES) {
        auto *d = static_cast<IParticleBubblesDefaultInfo *>(extra);
        d->flag = IsTrue(in.Next());
        d->second = in.Number();
        d->vector.x = in.Number();
        d->vector.y = in.Number();
        d->vector.z = in.Number();
        d->third = in.Number();
        d->first = in.Number();
    } else if (type == TParticle::E_SMOKE) {
        auto *d = static_cast<IParticleSmokeDefaultInfo *>(extra);
        d->flag = IsTrue(in.Next());
        d->second = in.Number();
        d->first = in.Number();
        d->vector.x = in.Number();
        d->vector.y = in.Number();
        d->vector.z = in.Number();
        d->third = in.Number();
    }
}

} // namespace

int IParticleContainer::operator==(const IParticleContainer &other) const
{
    return other.position.x == position.x && other.position.y == position.y &&
           other.position.z == position.z && other.type == type;
}

TParticle::TParticle(TTimer *p)
{
    QOR_ASSERT_AT(p != NULL, SOURCE, __LINE__);
    m_pTexture = std::make_shared<TTexture>();
    m_pTimer = p;
}

TParticle::~TParticle() = default;

void TParticle::Init()
{
    for (int type = E_BITMAPPEDEXPLOSION; type <= E_SPARKS; ++type)
        Init(TYPE_FILES[type - 1].file, type);
}

void TParticle::Init(const char *fn, int type)
{
    QOR_ASSERT_AT(fn != NULL, SOURCE, __LINE__);
    if (type == 0)
        qorAssertFailed("type != NULL", SOURCE, __LINE__);

    // Whatever happens below, one record is appended, so entry type - 1 keeps meaning the type.
    IDefaultEntry entry{};
    entry.type = type;
    entry.info.extra = NewExtra(type);

    const bool known = type >= E_BITMAPPEDEXPLOSION && type <= E_SPARKS;
    if (!known || !fn) {
        std::fprintf(stderr, "TParticle: %s for type %d; its defaults are zero\n",
                     known ? "no configuration file name" : "no configuration files", type);
        gParticleDefaults.m_Entries.push_back(entry);
        return;
    }
    const ITypeFiles &files = TYPE_FILES[type - 1];
    const std::string path = std::string(files.dir) + fn;
    TLineReader in(path.c_str());
    if (!in.IsOpen()) {
        std::fprintf(stderr, "TParticle: \"%s\": cannot open the file; its defaults are zero\n",
                     path.c_str());
        gParticleDefaults.m_Entries.push_back(entry);
        return;
    }

    IParticleDefaultInfo &info = entry.info;
    const char *name = in.Next();
    if (in.Read() == 1) {
        std::string texture = (type == E_BITMAPPEDEXPLOSION ? EXPLOSION_TEXTURE_DIR : TEXTURE_DIR);
        texture += name;
        info.texture = m_pTexture->Load(&texture[0], 2, 2, 1);
    }
    ParseKeyword(in.Next(), &info.firstFunction, &info.firstKind);
    ParseKeyword(in.Next(), &info.secondFunction, &info.secondKind);
    for (IVector3D &v : info.values) {
        v.x = in.Number();
        v.y = in.Number();
        v.z = in.Number();
    }
    info.intValue = TDescriptionFile::ToInt(in.Next()); // clamped: atoi is undefined past int
    ReadTypeLines(in, type, info.extra);
    if (in.Read() < files.lines)
        std::fprintf(stderr, "TParticle: \"%s\": %d of %d lines; the missing ones read as 0\n", path.c_str(),
                     in.Read(), files.lines);
    gParticleDefaults.m_Entries.push_back(entry);
}

void TParticle::Add(IParticleContainer *p)
{
    QOR_ASSERT_AT(p != NULL, SOURCE, __LINE__);
    if (!p)
        return;
    // Without its default record (Init not run, or Release since) no handler is called.
    const int type = p->type;
    if (type >= E_BITMAPPEDEXPLOSION && type <= E_SPARKS &&
        type <= static_cast<int>(gParticleDefaults.m_Entries.size())) {
        const IParticleDefaultInfo *defaults = &gParticleDefaults.m_Entries[type - 1].info;
        switch (type) {
        case E_BITMAPPEDEXPLOSION:
            m_BitmappedExplosions.Init(p, defaults);
            break;
        case E_BUBBLES:
            m_Bubbles.Init(p, defaults);
            break;
        case E_RAIN:
            m_Rain.Init(p, defaults);
            break;
        case E_SMOKE:
            m_Smoke.Init(p, defaults);
            break;
        case E_SNOW:
            m_Snow.Init(p, defaults);
            break;
        case E_SPARKS:
            m_Sparks.Init(p, defaults);
            break;
        }
    }
    gParticleContainers.push_back(*p);
}

void TParticle::Remove(IParticleContainer *p)
{
    QOR_ASSERT_AT(p != NULL, SOURCE, __LINE__);
    if (!p)
        return;
    // Compared entry by entry, so a pointer from anywhere else is recognised without reading it.
    size_t index = 0;
    while (index < gParticleContainers.size() && &gParticleContainers[index] != p)
        ++index;
    const bool inList = index < gParticleContainers.size();
    QOR_ASSERT_AT(inList, SOURCE, __LINE__);
    if (inList)
        gParticleContainers.erase(gParticleContainers.begin() + static_cast<long>(index));
}

void TParticle::Render(const IVector3D *, const IVector3D *)
{
    // By index, over the entries there when the frame began: a handler may register containers
    // while the list is walked, and they are drawn from the next frame on.
    const size_t count = gParticleContainers.size();
    for (size_t i = 0; i < count && i < gParticleContainers.size(); ++i) {
        const IParticleContainer *c = &gParticleContainers[i];
        switch (c->type) {
        case E_BUBBLES:
            m_Bubbles.Render(c);
            break;
        case E_RAIN:
            m_Rain.Render(c);
            break;
        case E_SMOKE:
            m_Smoke.Render(c);
            break;
        case E_SNOW:
            m_Snow.Render(c);
            break;
        case E_SPARKS:
            m_Sparks.Render(c);
            break;
        default:
            break;
        }
    }
}

void TParticle::Release()
{
    gParticleContainers.clear();
    gParticleDefaults.Clear();
    gParticleShapes.clear();
}

int TParticle::GetDefaultCount()
{
    return static_cast<int>(gParticleDefaults.m_Entries.size());
}

const IParticleDefaultInfo *TParticle::GetDefault(int index)
{
    if (index < 0 || index >= GetDefaultCount())
        return nullptr;
    return &gParticleDefaults.m_Entries[static_cast<size_t>(index)].info;
}

int TParticle::GetContainerCount()
{
    return static_cast<int>(gParticleContainers.size());
}

IParticleContainer *TParticle::GetContainer(int index)
{
    if (index < 0 || index >= GetContainerCount())
        return nullptr;
    return &gParticleContainers[static_cast<size_t>(index)];
}

int TParticle::GetShapeCount()
{
    return static_cast<int>(gParticleShapes.size());
}
