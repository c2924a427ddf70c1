/*
 * Builds an output folder in which a file written through ShowWriter takes its final name only
 * after all its bytes have been written. Prepare has to succeed first, because it sets the scratch
 * folder that the write methods rely on. Text, copied files, packed data and images are each
 * turned into a byte vector and end in WriteFile, which does the temporary write and the rename.
 * Failures come back as false with a message in error. WritePreview stands apart: it needs no
 * ShowWriter and writes its PNG files straight into the folder it is given.
 */
#include "showwriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "images/images.h"
#include "qor3dpacker.h"

namespace fs = std::filesystem;

namespace {

// An empty vector counts as success and leaves an empty file; fwrite is skipped then, since data()
// may be null.
bool SaveBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    // fclose stands on the left of the && so that the file is closed even when the write has
    // failed.
    return std::fclose(f) == 0 && ok;
}

// Turns a stem with folders into a single file name. A run of slashes gives one underscore, so
// "sky//a/b" becomes "sky_a_b".
std::string Flat(const std::string &stem)
{
    std::string s;
    for (size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] == '/') {
            // Stops on the last slash of the run; the for loop's own step then moves past it.
            while (i + 1 < stem.size() && stem[i + 1] == '/')
                ++i;
            s += '_';
        } else {
            s += stem[i];
        }
    }
    return s;
}

} // namespace

ShowWriter::ShowWriter(const std::string &outDir) : m_Out(outDir) {}

// The scratch name is still empty if Prepare never got that far. Errors are dropped, as a
// destructor has no way to report them.
ShowWriter::~ShowWriter()
{
    std::error_code ec;
    if (!m_Scratch.empty())
        fs::remove_all(m_Scratch, ec);
}

bool ShowWriter::Prepare(std::string *error)
{
    std::error_code ec;
    // The empty entry stands for the output folder itself. Folders that already exist are not an
    // error, so a run over an earlier output passes.
    for (const char *d : {"", "data/textures/sky", "data/textures/greets", "data/config/sky"}) {
        fs::create_directories(m_Out + "/" + d, ec);
        if (ec) {
            *error = m_Out + "/" + d + ": cannot create the folder: " + ec.message();
            return false;
        }
    }
    // Scratch folders of runs that were interrupted are of no use to anyone.
    for (const fs::directory_entry &e : fs::directory_iterator(m_Out, ec))
        if (e.is_directory() && e.path().filename().string().rfind(".mkdata-", 0) == 0)
            fs::remove_all(e.path(), ec);
    // The scratch folder sits inside the output folder so that the final rename stays on one file
    // system, where it replaces the old file in a single step.
    m_Scratch = m_Out + "/.mkdata-" + std::to_string(getpid());
    fs::create_directories(m_Scratch, ec);
    if (ec) {
        *error = m_Scratch + ": cannot create the folder: " + ec.message();
        return false;
    }
    return true;
}

// The serial number gives each write its own temporary name. If either step fails, the old file at
// the destination stays as it was, and the temporary one goes with the scratch folder.
bool ShowWriter::WriteFile(const std::string &relative, const std::vector<uint8_t> &bytes, std::string *error)
{
    const std::string path = Path(relative), tmp = m_Scratch + "/file" + std::to_string(m_Serial++);
    std::error_code ec;
    if (!SaveBytes(tmp, bytes)) {
        *error = tmp + ": cannot write";
        return false;
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        *error = path + ": cannot write: " + ec.message();
        return false;
    }
    return true;
}

bool ShowWriter::WriteText(const std::string &relative, const std::string &text, std::string *error)
{
    return WriteFile(relative, std::vector<uint8_t>(text.begin(), text.end()), error);
}

bool ShowWriter::CopyFile(const std::string &source, const std::string &relative, std::string *error)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        *error = source + ": cannot be read";
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return WriteFile(relative, bytes, error);
}

bool ShowWriter::WritePacked(const std::string &relative, const std::vector<uint8_t> &bytes, std::string *error)
{
    std::vector<uint8_t> packed;
    const int status = qor3DPacker::PackBuffer(bytes, packed);
    // Checked before anything is written, so a failed packing leaves an earlier file in place.
    if (status != E_PACK_DONE) {
        *error = Path(relative) + ": the packer failed with status " + std::to_string(status);
        return false;
    }
    return WriteFile(relative, packed, error);
}

// The stem is a path below the output folder without an extension. An empty result from EncodeTga
// is taken as failure and reported with the image's size.
bool ShowWriter::WriteImage(const ShowImage &image, std::string *error)
{
    const std::vector<uint8_t> tga = EncodeTga(image.pixels.data(), image.width, image.height, image.channels);
    if (tga.empty()) {
        *error = image.stem + ": cannot encode a " + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + " image";
        return false;
    }
    return WritePacked(image.stem + ".paq", tga, error);
}

// The extension includes its dot, as path::extension() returns it, and keep holds bare names with
// their extensions. Subfolders are not searched, and a folder that cannot be opened counts as
// having no entries.
void ShowWriter::RemoveStale(const std::string &folder, const std::string &extension, const std::vector<std::string> &keep)
{
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(Path(folder), ec)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == extension && std::find(keep.begin(), keep.end(), name) == keep.end())
            fs::remove(e.path(), ec);
    }
}

bool WritePreview(const std::string &dir, const std::vector<ShowImage> &images, std::string *error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        *error = dir + ": cannot create the folder: " + ec.message();
        return false;
    }
    FontRaster font("DejaVuSans.ttf");
    const int cell = 200, label = 18, columns = 8;
    // Rounds up: 9 images give (9 + 7) / 8 = 2 rows. With no images the sheet still gets one row,
    // so its height is never zero.
    const int rows = (int(images.size()) + columns - 1) / columns;
    Raster sheet(cell * columns, (cell + label) * std::max(rows, 1), 3);
    for (float &v : sheet.px)
        v = 0.12f;
    font.SetSize(11.0f, 11.0f);
    for (size_t i = 0; i < images.size(); ++i) {
        const ShowImage &im = images[i];
        const std::string png = dir + "/" + Flat(im.stem) + ".png";
        if (!WritePng(png, im.pixels.data(), im.width, im.height, im.channels)) {
            *error = png + ": cannot write";
            return false;
        }
        // Thumbnail of the colour channels (sky layers carry premultiplied colour, so this is how
        // they look over black).
        Raster full(im.width, im.height, 3);
        for (size_t p = 0; p < size_t(im.width) * im.height; ++p)
            for (int c = 0; c < 3; ++c)
                full.px[p * 3 + c] = im.pixels[p * im.channels + c] / 255.0f;
        // Fits the longer side into 192 pixels, enlarging small images too. A 512 x 256 image gets
        // scale 0.375 and becomes 192 x 96, placed 4 pixels in and 52 down. The lower bound of 1
        // keeps a very thin image from rounding to nothing.
        const float scale = std::min(float(cell - 8) / im.width, float(cell - 8) / im.height);
        const Raster thumb = Resample(full, std::max(1, int(im.width * scale)), std::max(1, int(im.height * scale)));
        const int ox = int(i % columns) * cell + (cell - thumb.width) / 2;
        const int oy = int(i / columns) * (cell + label) + (cell - thumb.height) / 2;
        for (int y = 0; y < thumb.height; ++y)
            std::copy(thumb.at(0, y), thumb.at(0, y) + size_t(thumb.width) * 3, sheet.at(ox, oy + y));
        Raster text(cell, label, 1);
        const std::string name = Flat(im.stem);
        // Long names keep their last 30 characters, the end being what tells images in one folder
        // apart.
        font.DrawCentred(text, name.size() > 30 ? name.substr(name.size() - 30) : name, cell * 0.5f, 13.0f);
        for (int y = 0; y < label; ++y)
            for (int x = 0; x < cell; ++x)
                for (int c = 0; c < 3; ++c)
                    sheet.at(int(i % columns) * cell + x, int(i / columns) * (cell + label) + cell + y)[c] +=
                        text.at(x, y)[0] * 0.8f;
    }
    const std::vector<uint8_t> bytes = ToBytes(sheet);
    if (!WritePng(dir + "/contact.png", bytes.data(), sheet.width, sheet.height, 3)) {
        *error = dir + "/contact.png: cannot write";
        return false;
    }
    return true;
}
