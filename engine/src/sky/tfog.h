// TFog: a stateless front to the fixed-function fog of the current GL context.
// TCorona and TLensFlare are names kept for sky effects; they do nothing.
#pragma once

class TFog
{
  public:
    void Enable(bool on, float density);
    void SetColor(float red, float green, float blue);
    void SetLinear(float start, float end);
};

class TCorona
{
};

class TLensFlare
{
};
