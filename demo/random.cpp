#include "demo.h"

// One process-wide generator so every draw of the show comes from one sequence.
static unsigned int gRandState = 1;

void DemoSeed(unsigned int seed)
{
    gRandState = seed;
}

int DemoRand()
{
    gRandState = gRandState * 214013u + 2531011u;
    return static_cast<int>((gRandState >> 16) & 0x7FFF);
}

unsigned int DemoRandState()
{
    return gRandState;
}
