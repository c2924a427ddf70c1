// webmusic: renders the show's music to an MPEG audio file for the browser edition, as the native
// show plays it (libopenmpt at 44.1 kHz, stereo, its default interpolation and volume settings),
// once through: the song ends where the show does, so it is not looped. The file carries LAME's
// gapless tag, so browsers drop the encoder's delay and its first sample is the song's first.
//
//   webmusic SHOWDIR OUT.mp3 [--archive OUT.paq]
//
// The module comes from the data set's archive, as the show reads it. With --archive it also
// writes that archive without the module (the colour map alone, under the same password): the page
// plays the recording, so the module would only travel twice. Each output is written whole or not
// at all.
#include <lame/lame.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rar/rarwriter.h"
#include "rarextract.h"
#include "settings.h"

namespace
{

constexpr const char *ARCHIVE = "cm.paq";
constexpr const char *MODULE_MEMBER = "xRamble.xm";
constexpr const char *COLORMAP_MEMBER = "colormap1024.raw";
constexpr int RATE = 44100; // the rate the show opens its sound output with
constexpr int KBPS = 128;
constexpr size_t CHUNK = 4096;

int Fail(const std::string &message)
{
    std::fprintf(stderr, "webmusic: %s\n", message.c_str());
    return 1;
}

short ToPcm(float v)
{
    return static_cast<short>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767.0f));
}

// The whole song once, as 16-bit stereo. Rendered as floats and rounded here rather than through
// libopenmpt's 16-bit output, whose dither would make every build's file different.
bool Render(const std::vector<char> &module, std::vector<short> *pcm)
{
    openmpt_module *mod =
        openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod)
        return false;
    openmpt_module_set_repeat_count(mod, 0);
    std::vector<float> mix(CHUNK * 2);
    for (;;) {
        const size_t n = openmpt_module_read_interleaved_float_stereo(mod, RATE, CHUNK, mix.data());
        if (n == 0)
            break;
        for (size_t i = 0; i < n * 2; ++i)
            pcm->push_back(ToPcm(mix[i]));
    }
    openmpt_module_destroy(mod);
    return !pcm->empty();
}

// Constant bit rate with LAME's info frame first: it names the encoder delay and the padding, which
// decoders (browsers, libmpg123) trim, so decoded samples line up with the song's.
bool Encode(std::vector<short> pcm, std::vector<unsigned char> *out)
{
    lame_global_flags *lame = lame_init();
    if (!lame)
        return false;
    lame_set_in_samplerate(lame, RATE);
    lame_set_out_samplerate(lame, RATE);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, KBPS);
    lame_set_quality(lame, 2);
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    bool ok = lame_init_params(lame) >= 0;
    const int frames = static_cast<int>(pcm.size() / 2);
    std::vector<unsigned char> buf(size_t(frames) * 5 / 4 + 7200);
    if (ok) {
        const int n = lame_encode_buffer_interleaved(lame, pcm.data(), frames, buf.data(),
                                                     static_cast<int>(buf.size()));
        ok = n >= 0;
        if (ok)
            out->insert(out->end(), buf.begin(), buf.begin() + n);
    }
    if (ok) {
        const int n = lame_encode_flush(lame, buf.data(), static_cast<int>(buf.size()));
        ok = n >= 0;
        if (ok)
            out->insert(out->end(), buf.begin(), buf.begin() + n);
    }
    if (ok) {
        // The first frame was written as a placeholder; the finished info frame replaces it.
        const size_t n = lame_get_lametag_frame(lame, buf.data(), buf.size());
        ok = n > 0 && n <= out->size();
        if (ok)
            std::copy(buf.begin(), buf.begin() + static_cast<long>(n), out->begin());
    }
    lame_close(lame);
    return ok;
}

bool WriteWhole(const std::string &path, const std::vector<unsigned char> &bytes)
{
    const std::string part = path + ".part";
    FILE *f = std::fopen(part.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(part.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(part.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--archive")) {
        std::fprintf(stderr, "usage: webmusic SHOWDIR OUT.mp3 [--archive OUT.paq]\n");
        return 2;
    }
    const std::string show = argv[1], out = argv[2], pageArchive = argc == 5 ? argv[4] : "";
    const std::string settings = show + "/" + SETTINGS_FILE, archive = show + "/" + ARCHIVE;
    std::string error;
    const std::string password = ReadSetting(settings, "archive_password", "", &error);
    if (!error.empty())
        return Fail(settings + ": " + error);
    if (password.empty())
        return Fail(settings + ": no archive_password setting");
    void *data = nullptr;
    unsigned long size = 0;
    if (!RarExtract(&data, &size, MODULE_MEMBER, archive.c_str(), password.c_str()))
        return Fail(archive + ": cannot extract '" + MODULE_MEMBER + "': " + RarLastError());
    const std::vector<char> module(static_cast<char *>(data), static_cast<char *>(data) + size);
    std::free(data);
    std::vector<short> pcm;
    if (!Render(module, &pcm))
        return Fail(archive + ": '" + MODULE_MEMBER + "' is not a module libopenmpt can play");
    std::vector<unsigned char> mpeg;
    if (!Encode(std::move(pcm), &mpeg))
        return Fail(out + ": LAME failed to encode the music");
    if (!WriteWhole(out, mpeg))
        return Fail(out + ": cannot write the file");
    std::printf("webmusic: %s (%zu bytes)\n", out.c_str(), mpeg.size());
    if (pageArchive.empty())
        return 0;
    if (!RarExtract(&data, &size, COLORMAP_MEMBER, archive.c_str(), password.c_str()))
        return Fail(archive + ": cannot extract '" + COLORMAP_MEMBER + "': " + RarLastError());
    const std::vector<RarMember> members = {
        {COLORMAP_MEMBER,
         std::vector<uint8_t>(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size)}};
    std::free(data);
    if (!WriteRarArchive(pageArchive, members, password, &error))
        return Fail(pageArchive + ": " + error);
    std::printf("webmusic: %s without the module\n", pageArchive.c_str());
    return 0;
}
