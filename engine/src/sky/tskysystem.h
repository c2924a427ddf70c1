// TSkySystem: a sky of stacked, tinted, scrolling texture layers over a fixed tent, read from a
// small text file under "data//config//sky//". Draw it first each frame, with the view rotation
// in the model-view matrix; it leaves the projection matrix selected.
//
// The file, one item a line: the number of layers (0 to 64), then for each layer its texture
// (a TGA file under "data//textures//sky//"), its tint as red, green and blue (0 to 256 for full
// brightness) and its scrolling speed in texture widths per second across and along, then the
// style: E_SKYDOME (draws nothing) or anything else for the tent. Layers are drawn in order,
// each added onto what is there (blending 1, source alpha).
//
// A file that is missing, empty, cut short or declares an impossible layer count is reported in
// one line on stderr naming it; only complete layers are kept.
#pragma once

#include <memory>

#include "tvector.h"

class TTexture;
class TTimer;

// A layer's tint, 0 to 1 for each colour.
struct ISkyColor {
    float r; // red
    float g; // green
    float b; // blue
};

class TSkySystem
{
  public:
    // Layer counts beyond this are not a sky but a damaged file: Init refuses them.
    static constexpr int MAX_LAYERS = 64;

    TSkySystem();  // no layers, the tent style
    ~TSkySystem(); // the layers go with their last holder
    // Copies share the arrays and the loader; the last copy frees them.
    TSkySystem &operator=(const TSkySystem &) = default;

    // Reads "data//config//sky//<fn>" afresh (a copy made earlier keeps its layers); a null name
    // is reported by assertion and changes nothing.
    void Init(char *fn);
    // Draws the layers scrolled to the timer's clock (timer must be valid); see the file's notes.
    void Render(TTimer *timer);

    int m_LayerCount;         // complete layers read, 0 to 64
    long *m_TexID;            // each layer's texture name (m_LayerCount of them)
    int m_SkyType;            // 1 dome (draws nothing), 2 tent
    ISkyColor *m_LayerColor;  // each layer's tint
    IVector2D *m_ScrollSpeed; // each layer's scrolling, texture widths per second (x across, y along)
    TTexture *m_pTexture;     // the loader of the layers' textures

  protected:
    // The tent: per layer, four triangles from a wide square 1000 units below the eye up to a peak
    // 500 above, under its own projection (60 degrees, aspect 1.5); leaves texturing on, blending
    // off and the depth test on.
    void RenderSkyBox(TTimer *timer);
    void RenderSkyDome(TTimer *timer); // draws nothing

  private:
    struct ILayerStore;
    std::shared_ptr<TTexture> m_Loader;
    std::shared_ptr<ILayerStore> m_Layers;
};
