// The page's music beyond the sound layer's calls: where the song starts and the clock it keeps.
// The song plays through Web Audio (web/music.js); the show clock reads WebMusicPosition.
//
//   WebMusicSeek(t);                    // before FMUSIC_PlaySong: start t seconds into the song
//   double p = WebMusicPosition();      // seconds of the song heard now, NaN without a song
#pragma once

void WebMusicSeek(double seconds);
// Seconds of the song heard now (negative before its first sample is heard), NaN when no song
// plays on a running audio clock.
double WebMusicPosition();
// Starts the song with a tap on its output, for the clock report tests ask for.
void WebMusicKeepTap(bool on);
