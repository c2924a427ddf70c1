// TSkySystem: a sky of stacked, tinted, scrolling texture layers over a fixed tent, read from a
// small text file under "data//config//sky//". Draw it first each frame, with the view rotation
// in the model-view matrix; it leaves the projection matrix selected.
#pragma once

#include "tvector.h"

class TTexture;
class TTimer;

struct ISkyColor {
    float r, g, b;
};

class TSkySystem {
public:
    TSkySystem();
    ~TSkySystem();
    TSkySystem &operator=(const TSkySystem &) = default; // arrays and loader are shared

    void Init(char *fn);
    void Render(TTimer *timer);

    int m_LayerCount;
    long *m_TexID;
    int m_SkyType;
    ISkyColor *m_LayerColor;
    IVector2D *m_ScrollSpeed;
    TTexture *m_pTexture;

protected:
    void RenderSkyBox(TTimer *timer);
    void RenderSkyDome(TTimer *timer);
};
