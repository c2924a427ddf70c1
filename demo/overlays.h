// Textures the overlay scenes keep for themselves (loaded by OverlaySetUp at start-up).
#pragma once

extern long gTexProst;         // "prost", drawn under the credits' bottom line
extern long gTexParticledings; // "data//particledings", over the corner circles
