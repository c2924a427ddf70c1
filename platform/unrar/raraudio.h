// The adaptive byte predictor of RAR 2.x multimedia blocks. The decoder and the archive writer
// share it, so the two sides stay in step by construction. Internal to the unrar stand-in.
//
//   int p = RarAudioPredict(v, channelDelta);   // shifts the history, returns the guess
//   residual = (p - actual) & 0xFF;             // what the stream carries
//   RarAudioLearn(v, residual, actual, channelDelta);
#pragma once

#include <cstdint>

struct RarAudioPredictor {
    int k[5];
    int d[4];
    int lastDelta;
    uint32_t dif[11];
    uint32_t count;
    int lastByte;
};

int RarAudioPredict(RarAudioPredictor &v, int channelDelta);
void RarAudioLearn(RarAudioPredictor &v, int residual, int actual, int &channelDelta);
