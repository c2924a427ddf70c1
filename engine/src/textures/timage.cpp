#include "timage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO  // the file is read here, once, so its size is known
#define STBI_NO_TGA    // TGA is read here: every type, with exact size checks
#define STBI_NO_LINEAR // only 8-bit results are wanted
#define STBI_MAX_DIMENSIONS 16384
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>
#else
#include <stb_image.h>
#endif
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Named as well as anonymous: the page's build compiles engine sources in batches, where helpers
// of the same name in other files would meet.
namespace image_reader
{
namespace
{

using Bytes = std::vector<unsigned char>;

constexpr long MAX_SIDE = 16384;
constexpr long long MAX_PIXELS = 1LL << 26; // 256 MB as RGBA
constexpr long long MAX_FILE = 1LL << 30;   // no image of the sizes above needs more
constexpr size_t TGA_HEADER = 18;
constexpr size_t PCX_HEADER = 128;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

bool Fail(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
    return false;
}

std::string Size(long w, long h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

unsigned U16(const Bytes &b, size_t at)
{
    return b[at] | b[at + 1] << 8;
}

uint32_t U32(const Bytes &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Whether the sizes are ones worth allocating for (the caller has checked them against the file).
bool SaneSize(const char *kind, long w, long h, std::string *why)
{
    if (w <= 0 || h <= 0)
        return Fail(why, std::string("the ") + kind + " image has no pixels (" + Size(w, h) + ")");
    if (w > MAX_SIDE || h > MAX_SIDE || static_cast<long long>(w) * h > MAX_PIXELS)
        return Fail(why, std::string("the ") + kind + " image says " + Size(w, h) +
                             " pixels, more than the largest image read (" + std::to_string(MAX_SIDE) +
                             " a side)");
    return true;
}

bool ReadFile(const char *name, Bytes *out, std::string *why)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(name, "rb"));
    if (!file)
        return Fail(why, "cannot open the file");
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return Fail(why, "cannot read the file");
    if (size == 0)
        return Fail(why, "the file is empty");
    if (size > MAX_FILE)
        return Fail(why, "the file is " + std::to_string(size) + " bytes, too large for an image");
    out->resize(static_cast<size_t>(size));
    if (std::fread(out->data(), 1, out->size(), file.get()) != out->size())
        return Fail(why, "cannot read the file");
    return true;
}

void FlipRows(unsigned char *p, size_t rowBytes, size_t rows)
{
    for (size_t top = 0, bottom = rows - 1; rows > 1 && top < bottom; ++top, --bottom)
        std::swap_ranges(p + top * rowBytes, p + (top + 1) * rowBytes, p + bottom * rowBytes);
}

// ---- TGA ----

bool LooksLikeTga(const Bytes &f)
{
    if (f.size() < TGA_HEADER || f[1] > 1)
        return false;
    const int type = f[2];
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

// One colour of `bytes` bytes as the file stores it (blue first) into RGB(A).
void TgaColour(const unsigned char *p, int bytes, int channels, unsigned char *out)
{
    if (bytes == 1) {
        out[0] = p[0];
        return;
    }
    if (bytes == 2) { // A RRRRR GGGGG BBBBB, little-endian; the attribute bit is not alpha
        const unsigned v = p[0] | p[1] << 8;
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        out[0] = static_cast<unsigned char>(r << 3 | r >> 2);
        out[1] = static_cast<unsigned char>(g << 3 | g >> 2);
        out[2] = static_cast<unsigned char>(b << 3 | b >> 2);
        return;
    }
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    if (channels == 4)
        out[3] = p[3];
}

bool ReadTga(const Bytes &f, IImage *out, std::string *why)
{
    const int idLength = f[0], mapType = f[1], type = f[2];
    const long mapFirst = U16(f, 3), mapLength = U16(f, 5);
    const int mapBits = f[7];
    const long width = U16(f, 12), height = U16(f, 14);
    const int bits = f[16], descriptor = f[17];
    const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11,
               rle = type == 9 || type == 10 || type == 11;
    // The image ID and any colour map, used or not, come before the pixels.
    const size_t mapBytes = mapType ? static_cast<size_t>(mapLength) * ((mapBits + 7) / 8) : 0;
    const size_t pixelsAt = TGA_HEADER + idLength + mapBytes;
    if (mapped && (!mapType || mapLength == 0))
        return Fail(why, "a colour-mapped TGA image without a colour map");
    if (mapped && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
        return Fail(why, "a TGA colour map of " + std::to_string(mapBits) +
                             " bits an entry; 15, 16, 24 and 32 are read");
    if (mapped && bits != 8 && bits != 16)
        return Fail(why, "a colour-mapped TGA image of " + std::to_string(bits) +
                             " bits an index; 8 and 16 are read");
    // Grey images are 8 bits; an 8-bit image of the true-colour type is taken as grey too.
    const bool greyPixels = !mapped && bits == 8;
    if (!mapped && !greyPixels && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
        out->width = static_cast<int>(width);
        out->height = static_cast<int>(height);
        out->unreadDepth = width > 0 && height > 0;
        return Fail(why, std::to_string(bits) + " bits per pixel; only 8, 15, 16, 24 and 32 are read");
    }
    if (grey && bits != 8)
        return Fail(why, "a grey TGA image of " + std::to_string(bits) + " bits; only 8 are read");
    if (width == 0 || height == 0)
        return Fail(why, "the image has no pixels (" + Size(width, height) + ")");

    const int pixelBytes = (bits + 7) / 8;
    const long long count = static_cast<long long>(width) * height;
    // Before any allocation: the file must be able to hold what the header says. A run-length
    // packet of 1 + pixelBytes bytes gives at most 128 pixels.
    const long long data = static_cast<long long>(f.size()) - static_cast<long long>(pixelsAt);
    const long long needed = rle ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes;
    if (data < needed)
        return Fail(why, "the file ends early: " + Size(width, height) + " at " + std::to_string(bits) +
                             " bits needs " + std::to_string(pixelsAt + needed) + " bytes" +
                             (rle ? " or more" : "") + ", the file has " + std::to_string(f.size()));
    if (!SaneSize("TGA", width, height, why))
        return false;

    int channels = 1;
    Bytes palette; // entries as RGB(A)
    if (mapped) {
        channels = mapBits == 32 ? 4 : 3;
        const int entryBytes = (mapBits + 7) / 8;
        palette.resize(static_cast<size_t>(mapLength) * channels);
        const unsigned char *p = &f[TGA_HEADER + idLength];
        for (long i = 0; i < mapLength; ++i)
            TgaColour(p + i * entryBytes, entryBytes, channels, &palette[i * channels]);
    } else if (!greyPixels) {
        channels = bits == 32 ? 4 : 3;
    }

    out->pixels.assign(static_cast<size_t>(count) * channels, 0);
    const unsigned char *at = f.data() + pixelsAt, *end = f.data() + f.size();
    // One stored pixel (index, grey or colour) into its place.
    auto put = [&](const unsigned char *p, long long i) {
        unsigned char *dst = &out->pixels[static_cast<size_t>(i) * channels];
        if (!mapped) {
            TgaColour(p, pixelBytes, channels, dst);
            return true;
        }
        const long index = (pixelBytes == 1 ? p[0] : p[0] | p[1] << 8) - mapFirst;
        if (index < 0 || index >= mapLength)
            return false;
        std::memcpy(dst, &palette[static_cast<size_t>(index) * channels], static_cast<size_t>(channels));
        return true;
    };
    const std::string badIndex = "a pixel names a colour outside the TGA image's colour map";
    for (long long i = 0; i < count;) {
        if (!rle) {
            if (!put(at, i))
                return out->pixels.clear(), Fail(why, badIndex);
            at += pixelBytes;
            ++i;
            continue;
        }
        if (at >= end)
            return out->pixels.clear(), Fail(why, "the run-length data ends early");
        const int header = *at++, n = (header & 0x7F) + 1;
        const bool run = (header & 0x80) != 0;
        if (end - at < static_cast<long>(run ? pixelBytes : n * pixelBytes))
            return out->pixels.clear(), Fail(why, "the run-length data ends early");
        for (int k = 0; k < n && i < count; ++k, ++i) {
            if (!put(at, i))
                return out->pixels.clear(), Fail(why, badIndex);
            if (!run)
                at += pixelBytes;
        }
        if (run)
            at += pixelBytes;
    }

    const size_t rowBytes = static_cast<size_t>(width) * channels;
    if (descriptor & 0x10) // right to left
        for (long y = 0; y < height; ++y)
            for (long l = 0, r = width - 1; l < r; ++l, --r)
                std::swap_ranges(&out->pixels[y * rowBytes + l * channels],
                                 &out->pixels[y * rowBytes + (l + 1) * channels],
                                 &out->pixels[y * rowBytes + r * channels]);
    if (descriptor & 0x20) // top-left origin: rows go bottom first
        FlipRows(out->pixels.data(), rowBytes, static_cast<size_t>(height));
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->channels = channels;
    return true;
}

// ---- PCX ----

bool LooksLikePcx(const Bytes &f)
{
    return f.size() >= 4 && f[0] == 0x0A && (f[1] == 0 || (f[1] >= 2 && f[1] <= 5)) && f[2] == 1;
}

// Run-length coded PCX as paint programs and Quake II's tools write it: 8 bits per pixel with a
// 256-colour palette at the end, or three (RGB) or four (RGBA) 8-bit planes. Rows top first.
bool ReadPcx(const Bytes &f, IImage *out, std::string *why)
{
    if (f.size() < PCX_HEADER)
        return Fail(why, "the file ends inside the PCX header");
    const long x0 = U16(f, 4), y0 = U16(f, 6), x1 = U16(f, 8), y1 = U16(f, 10);
    const long width = x1 - x0 + 1, height = y1 - y0 + 1;
    const int bits = f[3], planes = f[65];
    const long lineBytes = U16(f, 66);
    if (bits != 8 || (planes != 1 && planes != 3 && planes != 4))
        return Fail(why, "a PCX image of " + std::to_string(bits) + " bits in " + std::to_string(planes) +
                             " planes; only 8-bit images of 1, 3 or 4 planes are read");
    if (width <= 0 || height <= 0)
        return Fail(why, "the PCX image has no pixels (its corners are " + std::to_string(x0) + "," +
                             std::to_string(y0) + " and " + std::to_string(x1) + "," + std::to_string(y1) +
                             ")");
    if (lineBytes < width)
        return Fail(why, "the PCX image's lines of " + std::to_string(lineBytes) +
                             " bytes are shorter than " + std::to_string(width) + " pixels");
    const bool paletted = planes == 1;
    if (paletted && (f.size() < PCX_HEADER + 769 || f[f.size() - 769] != 0x0C))
        return Fail(why, "the PCX image ends early: its 256-colour palette is missing");
    const size_t end = paletted ? f.size() - 769 : f.size();
    // Before any allocation: a two-byte run gives at most 63 bytes, so the data must be at least
    // this long to hold what the header says.
    const long long decoded = static_cast<long long>(planes) * lineBytes * height;
    const long long data = static_cast<long long>(end) - static_cast<long long>(PCX_HEADER);
    if (data * 63 / 2 + 63 < decoded)
        return Fail(why, "the PCX image ends early: " + Size(width, height) + " pixels cannot come from " +
                             std::to_string(data) + " bytes of data");
    if (!SaneSize("PCX", width, height, why))
        return false;

    const int channels = paletted ? 3 : planes;
    Bytes line(static_cast<size_t>(planes) * lineBytes);
    out->pixels.assign(static_cast<size_t>(width) * height * channels, 0);
    size_t at = PCX_HEADER;
    int pending = 0; // a run may cross into the next line
    unsigned char value = 0;
    for (long y = 0; y < height; ++y) {
        for (size_t n = 0; n < line.size();) {
            if (pending == 0) {
                if (at >= end)
                    return out->pixels.clear(),
                           Fail(why, "the PCX image ends early, in row " + std::to_string(y + 1) + " of " +
                                         std::to_string(height));
                value = f[at++];
                pending = 1;
                if ((value & 0xC0) == 0xC0) {
                    pending = value & 0x3F;
                    if (at >= end)
                        return out->pixels.clear(),
                               Fail(why, "the PCX image ends early, in row " + std::to_string(y + 1) +
                                             " of " + std::to_string(height));
                    value = f[at++];
                }
            }
            for (; pending > 0 && n < line.size(); --pending)
                line[n++] = value;
        }
        unsigned char *row = &out->pixels[static_cast<size_t>(height - 1 - y) * width * channels];
        for (long x = 0; x < width; ++x)
            for (int k = 0; k < channels; ++k)
                row[x * channels + k] = paletted ? f[end + 1 + line[x] * 3 + k] : line[k * lineBytes + x];
    }
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->channels = channels;
    return true;
}

// ---- what stb_image reads ----

const char *StbKind(const Bytes &f)
{
    auto starts = [&](const char *sig, size_t n) {
        return f.size() >= n && std::memcmp(f.data(), sig, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return "PNG";
    if (starts("\xFF\xD8\xFF", 3))
        return "JPEG";
    if (starts("BM", 2))
        return "BMP";
    if (starts("GIF8", 4))
        return "GIF";
    if (starts("8BPS", 4))
        return "PSD";
    if (starts("#?RADIANCE", 10) || starts("#?RGBE", 6))
        return "HDR";
    if (starts("P5", 2) || starts("P6", 2))
        return "PNM";
    if (starts("\x53\x80\xF6\x34", 4))
        return "PIC";
    return nullptr;
}

// stb_image does not notice a BMP or JPEG that stops short (it fills the rest), so their ends are
// checked here.
bool EndsEarly(const std::string &kind, const Bytes &f, std::string *why)
{
    if (kind == "BMP" && f.size() >= 34) {
        const uint32_t offset = U32(f, 10), header = U32(f, 14);
        long long w, h;
        int bits;
        uint32_t compression = 0;
        if (header == 12) {
            w = U16(f, 18), h = U16(f, 20), bits = static_cast<int>(U16(f, 24));
        } else {
            w = static_cast<int32_t>(U32(f, 18)), h = static_cast<int32_t>(U32(f, 22));
            bits = static_cast<int>(U16(f, 28)), compression = U32(f, 30);
        }
        if (h < 0)
            h = -h;
        // Uncompressed and bit-field images have a fixed size; run-length ones stb_image refuses.
        // (Sizes past the limit or odd depths are left to stb_image, which refuses them.)
        if ((compression == 0 || compression == 3 || compression == 6) && w > 0 && w <= MAX_SIDE &&
            h <= MAX_SIDE && bits > 0 && bits <= 64) {
            const long long stride = (w * bits + 31) / 32 * 4;
            const long long needed = offset + stride * h;
            if (static_cast<long long>(f.size()) < needed) {
                Fail(why, "the BMP image ends early: " + Size(static_cast<long>(w), static_cast<long>(h)) +
                              " at " + std::to_string(bits) + " bits needs " + std::to_string(needed) +
                              " bytes, the file has " + std::to_string(f.size()));
                return true;
            }
        }
    }
    if (kind == "JPEG") {
        // The end marker must follow the last scan's start (inside a scan a 0xFF byte is always
        // followed by 0 or a restart marker).
        size_t lastScan = 0;
        for (size_t i = 2; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xDA)
                lastScan = i;
        bool ended = false;
        for (size_t i = lastScan; lastScan && i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xD9) {
                ended = true;
                break;
            }
        if (!ended) {
            Fail(why, "the JPEG image ends early: its end marker is missing");
            return true;
        }
    }
    return false;
}

// The stb_image at hand writes past its Huffman table when a JPEG's table claims more than 256
// codes, so every table (before the first scan and between scans) is checked first.
bool HuffmanTablesSound(const Bytes &f)
{
    size_t at = 2;
    while (at + 4 <= f.size()) {
        if (f[at] != 0xFF) { // stb_image skips padding between segments to the next 0xFF
            ++at;
            continue;
        }
        while (at + 1 < f.size() && f[at + 1] == 0xFF)
            ++at;
        if (at + 4 > f.size())
            return true;
        const int marker = f[at + 1];
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        const size_t length = static_cast<size_t>(f[at + 2]) << 8 | f[at + 3];
        if (marker == 0xC4) {
            // A segment cut short is read on as zeros by stb_image, so only the bytes there count.
            for (size_t t = at + 4, end = std::min(at + 2 + length, f.size()); t < end;) {
                size_t codes = 0;
                for (size_t i = t + 1; i <= t + 16 && i < f.size(); ++i)
                    codes += f[i];
                if (codes > 256)
                    return false;
                t += 17 + codes;
            }
        }
        if (length < 2 || at + 2 + length > f.size())
            return true; // cut short: the end check names it
        at += 2 + length;
        if (marker == 0xDA) // entropy-coded data runs to the next marker that is not a restart
            while (at + 1 < f.size() && !(f[at] == 0xFF && f[at + 1] != 0 && f[at + 1] != 0xFF &&
                                          (f[at + 1] < 0xD0 || f[at + 1] > 0xD7)))
                ++at;
    }
    return true;
}

bool ReadWithStb(const Bytes &f, const std::string &kind, IImage *out, std::string *why)
{
    if (EndsEarly(kind, f, why))
        return false;
    if (kind == "JPEG" && !HuffmanTablesSound(f))
        return Fail(why, "a damaged JPEG image: a Huffman table does not fit its codes");
    if (f.size() > static_cast<size_t>(INT32_MAX))
        return Fail(why, "the file is too large for an image");
    const int size = static_cast<int>(f.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(f.data(), size, &w, &h, &channels))
        return Fail(why, "not a readable " + kind + " image (" + stbi_failure_reason() + ")");
    if (!SaneSize(kind.c_str(), w, h, why))
        return false;
    // stb_image allocates what the header says before it reads the data, so the header must fit
    // the file: no more pixels than its best compression gives from this many bytes (a flat
    // 1-bit PNG about 8000 a byte, the others far fewer), with small images always let through.
    const long long ratio = kind == "PNG" ? 8300 : kind == "JPEG" || kind == "GIF" ? 1024 : 256;
    if (static_cast<long long>(w) * h > std::max(1LL << 20, static_cast<long long>(f.size()) * ratio))
        return Fail(why, "the " + kind + " image ends early: " + Size(w, h) + " pixels cannot come from " +
                             std::to_string(f.size()) + " bytes");
    unsigned char *pixels = stbi_load_from_memory(f.data(), size, &w, &h, &channels, 0);
    if (!pixels)
        return Fail(why, "not a readable " + kind + " image (" + stbi_failure_reason() + ")");
    out->pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * channels);
    stbi_image_free(pixels);
    FlipRows(out->pixels.data(), static_cast<size_t>(w) * channels, static_cast<size_t>(h)); // top first
    out->width = w;
    out->height = h;
    out->channels = channels;
    return true;
}

} // namespace
} // namespace image_reader

bool TImage::Read(const char *name, IImage *out, std::string *why)
{
    using namespace image_reader;
    if (!out)
        return Fail(why, "no image to read into");
    *out = IImage{};
    if (!name)
        return Fail(why, "no file name");
    Bytes f;
    if (!ReadFile(name, &f, why))
        return false;
    // Signatures first: none of them is a sound TGA header (whose second byte is 0 or 1).
    if (const char *kind = StbKind(f)) {
        out->kind = kind;
        return ReadWithStb(f, out->kind, out, why);
    }
    if (LooksLikePcx(f)) {
        out->kind = "PCX";
        return ReadPcx(f, out, why);
    }
    if (LooksLikeTga(f)) {
        out->kind = "TGA";
        return ReadTga(f, out, why);
    }
    return Fail(why, "not an image of a kind that is read (TGA, PNG, JPEG, BMP, PCX, GIF, PSD, HDR, PNM)");
}
