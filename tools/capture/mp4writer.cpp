/*
 * Encodes pictures and sound to H.264 and AAC and interleaves both into one container file. Open
 * builds the whole chain of muxer, encoders, converters and buffers, and writes the header last.
 * Each picture is converted into m_Yuv and sent to its encoder at once, while sound collects in
 * m_Fifo until a full encoder frame is there; both paths end in Drain, which moves finished
 * packets into the file. Finish empties the encoders and writes the trailer, and Release frees
 * whatever part of the chain exists.
 */
#include "mp4writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace
{

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Returns false so that callers can report and leave in one statement; a code of 0 leaves out
// FFmpeg's own text.
bool Fail(std::string *error, const std::string &what, int code = 0)
{
    if (error)
        *error = code ? what + ": " + AvError(code) : what;
    return false;
}

struct Container {
    const char *ending, *muxer;
};
// All of them carry H.264 and AAC; .m4v is Apple's MP4, which its players look for by its brand.
const Container CONTAINERS[] = {{".mp4", "mp4"}, {".m4v", "ipod"}, {".mov", "mov"}, {".mkv", "matroska"}};

} // namespace

const char *const CONTAINER_ENDINGS = ".mp4, .m4v, .mov or .mkv";

// Looks only at the last dot, and only if no slash follows it: "Show.MP4" gives "mp4", while
// "clips.v2/show" has its last dot in the folder name and gives null.
const char *ContainerFor(const std::string &name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return nullptr;
    std::string ending = name.substr(dot);
    for (char &c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Container &c : CONTAINERS)
        if (ending == c.ending)
            return c.muxer;
    return nullptr;
}

Mp4Writer::~Mp4Writer()
{
    Release();
}

// Works on a half-built chain too, since Open can leave at any step: the FFmpeg functions called
// without a check accept null, and the pointers freed here are null afterwards, so Open and the
// destructor can both call it. The streams belong to m_Format and go with it.
void Mp4Writer::Release()
{
    if (m_Format) {
        if (m_Format->pb)
            avio_closep(&m_Format->pb);
        avformat_free_context(m_Format);
        m_Format = nullptr;
    }
    avcodec_free_context(&m_Video);
    avcodec_free_context(&m_Audio);
    av_frame_free(&m_Yuv);
    av_frame_free(&m_Pcm);
    av_packet_free(&m_Packet);
    if (m_Fifo) {
        av_audio_fifo_free(m_Fifo);
        m_Fifo = nullptr;
    }
    sws_freeContext(m_Sws);
    m_Sws = nullptr;
    swr_free(&m_Swr);
}

bool Mp4Writer::Open(const std::string &path, const std::string &name, const CaptureSettings &settings,
                     std::string *error)
{
    Release();
    m_Settings = settings;
    m_Name = name;
    av_log_set_level(AV_LOG_ERROR);
    // The "file:" protocol keeps a name with a colon from being taken for another protocol.
    const std::string url = "file:" + path;
    const char *muxer = settings.container;
    if (!muxer)
        return Fail(error, "cannot write '" + name + "': name it " + CONTAINER_ENDINGS);
    int rc = avformat_alloc_output_context2(&m_Format, av_guess_format(muxer, nullptr, nullptr), nullptr,
                                            url.c_str());
    if (rc < 0 || !m_Format)
        return Fail(error, std::string("cannot set up the ") + muxer + " container", rc);
    const bool quickTime = std::strcmp(muxer, "matroska") != 0;
    m_Format->flags |= AVFMT_FLAG_BITEXACT; // same input, same file

    // Video: H.264 through libx264, 4:2:0, constant quality.
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        return Fail(error, "this FFmpeg has no libx264 encoder");
    m_Video = avcodec_alloc_context3(h264);
    const PictureLayout &l = settings.layout;
    m_Video->width = l.width;
    m_Video->height = l.height;
    m_Video->pix_fmt = AV_PIX_FMT_YUV420P;
    m_Video->time_base = AVRational{1, settings.fps};
    m_Video->framerate = AVRational{settings.fps, 1};
    m_Video->gop_size = 2 * settings.fps; // a key frame every two seconds keeps seeking quick
    // Players that ignore the tags guess BT.601 for standard and BT.709 for high definition: the
    // conversion follows the same rule and the tags say what it did.
    const bool hd = l.height >= 720;
    m_Video->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    m_Video->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    m_Video->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    m_Video->color_range = AVCOL_RANGE_MPEG;
    // Such containers keep the codec headers once, in the file's header, instead of in the stream;
    // the flag has to be set before the encoder opens.
    if (m_Format->oformat->flags & AVFMT_GLOBALHEADER)
        m_Video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(m_Video->priv_data, "preset", settings.preset, 0);
    av_opt_set(m_Video->priv_data, "crf", std::to_string(settings.crf).c_str(), 0);
    av_opt_set(m_Video->priv_data, "profile", "high", 0);
    // x264's AVX-512 routines read memory they never wrote, so without this the same frames gave
    // different files run to run; its canonical algorithms do not.
    av_opt_set(m_Video->priv_data, "x264-params", "cpu-independent=1", 0);
    if ((rc = avcodec_open2(m_Video, h264, nullptr)) < 0)
        return Fail(error, "cannot open the H.264 encoder", rc);

    // Audio: AAC, stereo, 44100 Hz.
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return Fail(error, "this FFmpeg has no AAC encoder");
    m_Audio = avcodec_alloc_context3(aac);
    m_Audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_Audio->sample_rate = CAPTURE_SAMPLE_RATE;
    m_Audio->bit_rate = settings.audioBitRate;
    m_Audio->time_base = AVRational{1, CAPTURE_SAMPLE_RATE};
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&m_Audio->ch_layout, &stereo);
    if (m_Format->oformat->flags & AVFMT_GLOBALHEADER)
        m_Audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(m_Audio, aac, nullptr)) < 0)
        return Fail(error, "cannot open the AAC encoder", rc);

    m_VideoStream = avformat_new_stream(m_Format, nullptr);
    m_AudioStream = avformat_new_stream(m_Format, nullptr);
    if (!m_VideoStream || !m_AudioStream)
        return Fail(error, "cannot add the streams");
    // Copied only after avcodec_open2, because opening the encoder fills in the extradata that the
    // container's header needs.
    avcodec_parameters_from_context(m_VideoStream->codecpar, m_Video);
    avcodec_parameters_from_context(m_AudioStream->codecpar, m_Audio);
    // Only a wish: avformat_write_header may pick another time base, which is why Drain rescales.
    m_VideoStream->time_base = m_Video->time_base;
    m_VideoStream->avg_frame_rate = m_Video->framerate;
    m_AudioStream->time_base = m_Audio->time_base;

    m_Yuv = av_frame_alloc();
    m_Yuv->format = AV_PIX_FMT_YUV420P;
    m_Yuv->width = l.width;
    m_Yuv->height = l.height;
    m_Yuv->colorspace = m_Video->colorspace;
    m_Yuv->color_primaries = m_Video->color_primaries;
    m_Yuv->color_trc = m_Video->color_trc;
    m_Yuv->color_range = AVCOL_RANGE_MPEG;
    if ((rc = av_frame_get_buffer(m_Yuv, 0)) < 0)
        return Fail(error, "out of memory for a video frame", rc);
    m_Pcm = av_frame_alloc();
    m_Packet = av_packet_alloc();
    m_Fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, CAPTURE_SAMPLE_RATE);

    // Source and target have the same size, so only the pixel format changes; the bars are not
    // part of this conversion. BGR0 ignores the fourth byte.
    m_Sws =
        sws_getContext(l.picWidth, l.picHeight, AV_PIX_FMT_BGR0, l.picWidth, l.picHeight, AV_PIX_FMT_YUV420P,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (!m_Sws)
        return Fail(error, "cannot set up the colour conversion");
    // Full-range RGB in (1), limited-range YUV out (0), matching the AVCOL_RANGE_MPEG tag;
    // brightness 0 and 1 << 16 for contrast and saturation leave the picture unchanged.
    sws_setColorspaceDetails(m_Sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
    // Both sides run at the same rate and layout: only interleaved floats become one plane per
    // channel, as the AAC encoder takes them.
    if ((rc = swr_alloc_set_opts2(&m_Swr, &stereo, AV_SAMPLE_FMT_FLTP, CAPTURE_SAMPLE_RATE, &stereo,
                                  AV_SAMPLE_FMT_FLT, CAPTURE_SAMPLE_RATE, 0, nullptr)) < 0 ||
        (rc = swr_init(m_Swr)) < 0)
        return Fail(error, "cannot set up the sample conversion", rc);

    // The file is opened only now, so a missing encoder or a failed converter leaves none behind.
    if ((rc = avio_open(&m_Format->pb, url.c_str(), AVIO_FLAG_WRITE)) < 0)
        return Fail(error, "cannot write '" + m_Name + "'", rc);
    AVDictionary *options = nullptr;
    // The index goes to the front, so players can start before the whole file is there.
    if (quickTime)
        av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(m_Format, &options);
    av_dict_free(&options);
    if (rc < 0)
        return Fail(error, "cannot write '" + m_Name + "'", rc);
    m_HeaderWritten = true;
    m_VideoFrames = m_AudioQueued = m_AudioSent = 0;
    return true;
}

// Takes packets until the encoder wants more input (EAGAIN) or is fully flushed (EOF); both are
// success. One sent frame can yield no packet or several, since x264 holds frames back to look
// ahead and reorder.
bool Mp4Writer::Drain(AVCodecContext *codec, AVStream *stream, std::string *error)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, m_Packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return Fail(error, "the encoder failed", rc);
        // Encoder ticks become stream ticks: at 60 fps, pts 3 in 1/60 s is 50 in Matroska's 1/1000
        // s.
        av_packet_rescale_ts(m_Packet, codec->time_base, stream->time_base);
        m_Packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves m_Packet blank, ready for the next
        // round without an unref.
        rc = av_interleaved_write_frame(m_Format, m_Packet);
        if (rc < 0)
            return Fail(error, "cannot write '" + m_Name + "'", rc);
    }
}

// A null frame starts the flush: Drain then runs to EOF, and the encoder takes no more frames.
bool Mp4Writer::SendVideo(AVFrame *frame, std::string *error)
{
    const int rc = avcodec_send_frame(m_Video, frame);
    if (rc < 0)
        return Fail(error, "the H.264 encoder failed", rc);
    return Drain(m_Video, m_VideoStream, error);
}

bool Mp4Writer::SendAudio(AVFrame *frame, std::string *error)
{
    const int rc = avcodec_send_frame(m_Audio, frame);
    if (rc < 0)
        return Fail(error, "the AAC encoder failed", rc);
    return Drain(m_Audio, m_AudioStream, error);
}

bool Mp4Writer::WriteVideo(const uint8_t *bgraBottomUp, std::string *error)
{
    const double started = ThreadCpuSeconds();
    // The encoder may still hold a reference to the previous picture; this gives m_Yuv a buffer of
    // its own before it is overwritten.
    int rc = av_frame_make_writable(m_Yuv);
    if (rc < 0)
        return Fail(error, "out of memory for a video frame", rc);
    // Black everywhere first: the bars, and the bytes past the rows' ends that x264 reads, so the
    // same input gives the same file.
    const PictureLayout &l = m_Settings.layout;
    for (AVBufferRef *buf : m_Yuv->buf)
        if (buf)
            std::memset(buf->data, 0, buf->size);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? l.height : (l.height + 1) / 2;
        // Black in limited range is luma 16 and chroma 128; zeros in all planes would show as
        // green.
        std::memset(m_Yuv->data[plane], plane == 0 ? 16 : 128,
                    static_cast<size_t>(m_Yuv->linesize[plane]) * rows);
    }
    // GL rows come bottom-up: start at the last row and walk backwards.
    const int stride = l.picWidth * READ_BYTES_PER_PIXEL;
    // For an 800x600 picture the stride is 3200, so reading starts at byte 599 * 3200 = 1916800
    // and the negative stride steps back to byte 0.
    const uint8_t *src[1] = {bgraBottomUp + static_cast<size_t>(l.picHeight - 1) * stride};
    const int srcStride[1] = {-stride};
    const int bar = l.BarWidth(); // even, so the chroma planes start on a whole sample
    uint8_t *dst[3] = {m_Yuv->data[0] + bar, m_Yuv->data[1] + bar / 2, m_Yuv->data[2] + bar / 2};
    sws_scale(m_Sws, src, srcStride, 0, l.picHeight, dst, m_Yuv->linesize);
    m_Conversion += ThreadCpuSeconds() - started;
    m_Yuv->pts = m_VideoFrames++;
    return SendVideo(m_Yuv, error);
}

// AAC takes fixed frames of 1024 samples; only the last may be shorter, which is what flush
// allows. At 60 fps 735 samples arrive per picture: the first call sends nothing, the second has
// 1470, sends 1024 and keeps 446.
bool Mp4Writer::EncodeQueuedAudio(bool flush, std::string *error)
{
    const int size = m_Audio->frame_size > 0 ? m_Audio->frame_size : 1024;
    while (av_audio_fifo_size(m_Fifo) >= size || (flush && av_audio_fifo_size(m_Fifo) > 0)) {
        const int n = std::min(size, av_audio_fifo_size(m_Fifo));
        av_frame_unref(m_Pcm);
        m_Pcm->nb_samples = n;
        m_Pcm->format = AV_SAMPLE_FMT_FLTP;
        m_Pcm->sample_rate = CAPTURE_SAMPLE_RATE;
        av_channel_layout_copy(&m_Pcm->ch_layout, &m_Audio->ch_layout);
        int rc = av_frame_get_buffer(m_Pcm, 0);
        if (rc < 0)
            return Fail(error, "out of memory for audio", rc);
        av_audio_fifo_read(m_Fifo, reinterpret_cast<void **>(m_Pcm->data), n);
        m_Pcm->pts = m_AudioSent;
        m_AudioSent += n;
        if (!SendAudio(m_Pcm, error))
            return false;
    }
    return true;
}

bool Mp4Writer::WriteAudio(const float *stereo, int samples, std::string *error)
{
    if (samples <= 0)
        return true;
    int rc = av_audio_fifo_realloc(m_Fifo, av_audio_fifo_size(m_Fifo) + samples);
    if (rc < 0)
        return Fail(error, "out of memory for audio", rc);
    av_frame_unref(m_Pcm);
    m_Pcm->nb_samples = samples;
    m_Pcm->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&m_Pcm->ch_layout, &m_Audio->ch_layout);
    if ((rc = av_frame_get_buffer(m_Pcm, 0)) < 0)
        return Fail(error, "out of memory for audio", rc);
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(stereo)};
    rc = swr_convert(m_Swr, m_Pcm->data, samples, in, samples);
    if (rc < 0)
        return Fail(error, "cannot convert the samples", rc);
    // The FIFO copies the samples, so EncodeQueuedAudio can reuse m_Pcm right after.
    av_audio_fifo_write(m_Fifo, reinterpret_cast<void **>(m_Pcm->data), rc);
    m_AudioQueued += rc;
    return EncodeQueuedAudio(false, error);
}

bool Mp4Writer::Finish(std::string *error)
{
    if (!m_HeaderWritten)
        return Fail(error, "nothing to finish");
    // The order matters: the short rest of the FIFO has to reach the AAC encoder before its flush,
    // and both encoders must be empty before the trailer.
    if (!SendVideo(nullptr, error) || !EncodeQueuedAudio(true, error) || !SendAudio(nullptr, error))
        return false;
    // Also writes the packets still waiting for interleaving and, with faststart, moves the index
    // to the front, so the file must still be open here.
    int rc = av_write_trailer(m_Format);
    if (rc < 0)
        return Fail(error, "cannot write '" + m_Name + "'", rc);
    m_HeaderWritten = false;
    rc = avio_closep(&m_Format->pb);
    if (rc < 0)
        return Fail(error, "cannot write '" + m_Name + "'", rc);
    return true;
}
