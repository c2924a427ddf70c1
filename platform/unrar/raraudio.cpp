/*
 * Guesses each audio byte from its channel's recent changes and tunes the weights to the error;
 * the history and count advance in RarAudioPredict, so one RarAudioLearn must follow each
 * prediction.
 */
#include "raraudio.h"

#include <cstdlib>
#include <cstring>

static int Signed8(int x)
{
    return ((x & 0xFF) ^ 0x80) - 0x80;
}

int RarAudioPredict(RarAudioPredictor &v, int channelDelta)
{
    v.count++;
    v.d[3] = v.d[2];
    v.d[2] = v.d[1];
    // Needs the old d[0], so it runs before d[0] is replaced.
    v.d[1] = v.lastDelta - v.d[0];
    v.d[0] = v.lastDelta;
    // The weights count in eighths, hence the last byte times 8 and the final shift by 3.
    const int p = 8 * v.lastByte + v.k[0] * v.d[0] + v.k[1] * v.d[1] + v.k[2] * v.d[2] + v.k[3] * v.d[3] +
                  v.k[4] * channelDelta;
    return (p >> 3) & 0xFF;
}

void RarAudioLearn(RarAudioPredictor &v, int residual, int actual, int &channelDelta)
{
    // Every 32 bytes the weight whose change would have cut the error most moves one step.
    const int e = 8 * Signed8(residual);
    v.dif[0] += uint32_t(std::abs(e));
    for (int j = 0; j < 4; j++) {
        v.dif[1 + 2 * j] += uint32_t(std::abs(e - v.d[j]));
        v.dif[2 + 2 * j] += uint32_t(std::abs(e + v.d[j]));
    }
    v.dif[9] += uint32_t(std::abs(e - channelDelta));
    v.dif[10] += uint32_t(std::abs(e + channelDelta));

    v.lastDelta = Signed8(actual - v.lastByte);
    channelDelta = v.lastDelta;
    v.lastByte = actual;

    if ((v.count & 31) == 0) {
        int m = 0;
        for (int j = 1; j < 11; j++)
            if (v.dif[j] < v.dif[m])
                m = j;
        std::memset(v.dif, 0, sizeof(v.dif));
        if (m > 0) {
            // Odd m lowers a weight and even m raises it: 9 and 10 both select k[4].
            int &k = v.k[(m - 1) / 2];
            if (m & 1) {
                if (k >= -16)
                    k--;
            } else if (k < 16) {
                k++;
            }
        }
    }
}
