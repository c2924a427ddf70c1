// TSkySystem: a sky of stacked, tinted, scrolling texture layers over a fixed tent, read from a
// small text file under "data//config//sky//". Draw it first each frame, with the view rotation
// in the model-view matrix; it leaves the projection matrix selected.
//
// A file that is missing, empty, cut short or declares an impossible layer count is reported in
// one line on stderr naming it; only complete layers are kept.
#pragma once

#include <memory>

#include "tvector.h"

class TTexture;
class TTimer;

struct ISkyColor {
    float r, g, b;
};

class TSkySystem
{
  public:
    // Layer counts beyond this are not a sky but a damaged file: Init refuses them.
    static constexpr int MAX_LAYERS = 64;

    TSkySystem();
    ~TSkySystem();
    // Copies share the arrays and the loader; the last copy frees them.
    TSkySystem &operator=(const TSkySystem &) = default;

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

  private:
    struct ILayerStore;
    std::shared_ptr<TTexture> m_Loader;
    std::shared_ptr<ILayerStore> m_Layers;
};
