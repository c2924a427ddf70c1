// TFog: a stateless front to the fixed-function fog of the current GL context.
// TCorona and TLensFlare are names kept for sky effects; they do nothing.
#pragma once

class TFog
{
  public:
    // GL_FOG on or off; sets GL_FOG_DENSITY (used by exponential fog only) either way.
    void Enable(bool on, float density);
    // The fog colour: red, green and blue from 0 to 1, opaque.
    void SetColor(float red, float green, float blue);
    // Linear fog from none at eye distance start to full at end.
    void SetLinear(float start, float end);
};

// A sun's corona; draws nothing.
class TCorona
{
};

// A lens flare; draws nothing.
class TLensFlare
{
};
