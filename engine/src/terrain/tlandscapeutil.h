// tlandscapeutil: the landscape manager. Loads the height map, the colour map and the detail
// texture, sets the terrain's GL state, applies the camera globals and runs one landscape frame.
//
//   static TLandscape land;  static TLandscapeMgr mgr;
//   mgr.Init(&land, (char *)"height1024.raw");  // once, with a GL context current
//   per frame: mgr.SetUp(); mgr.SetDrawModeContext();
//              m_ViewPosition = ...; m_ViewRotation = ...;  mgr.Render();
//
// Files are read from the current directory: "Height1024.raw" (falling back to "Map.ved", then
// to a flat map), "colormap1024.raw" and "tex.tga". A name that does not open as written is
// looked up without regard to case, so "height1024.raw" serves as well.
#pragma once

#include "tlandscape.h"
#include "tvector.h"

// Camera in terrain units; only the yaw (y, degrees) of the rotation is used.
extern IVector3D m_ViewPosition; // x across, y height, z along the map (one unit a sample)
extern IVector3D m_ViewRotation; // degrees; only y (the yaw) is used
// Exported for callers; the engine itself does not use them.
extern unsigned char *m_pHeightMap;
extern int gAnimating; // the program's own flag
extern int gRotating;  // the program's own flag
extern int gStartX;    // the program's own start position
extern int gStartY;    // the program's own start position

// Loads the maps and draws the landscape from the camera globals; see the file's notes.
class TLandscapeMgr
{
  public:
    TLandscapeMgr()
        : m_pHeightBuffer(nullptr), m_pLandscape(nullptr), m_TerrainTexture(0) {} // nothing loaded
    // The height buffer outlives the manager unless Release frees it.
    ~TLandscapeMgr() {}

    // Loads everything and initialises p on the height map. f is checked but not used: the
    // height file name is always "Height1024.raw".
    void Init(TLandscape *p, char *f);
    // The terrain's fixed GL state: depth test, back-face culling (counter-clockwise fronts), one
    // grey light, colour material and object-linear texture coordinates repeating every 128 units.
    void SetUp();
    // Lighting off, texturing and texture-coordinate generation on, fronts filled.
    void SetDrawModeContext();
    // One frame from m_ViewPosition and the yaw of m_ViewRotation: binds the detail texture,
    // tessellates and draws; leaves face culling off and the model-view matrix as it was.
    void Render();
    // A viewport of width x height pixels (a height of 0 counts as 1) and a projection with
    // gFieldOfViewX across, near 1 and far 2500; resets the model-view matrix.
    void ChangeSize(int width, int height);
    void IncreaseLOD(); // 500 more nodes a frame (gDesiredTris), at most 20000
    void DecreaseLOD(); // 500 fewer nodes a frame, at least 500

    IVector3D *GetCameraPosition();              // &m_ViewPosition
    IVector3D *GetCameraRotation();              // &m_ViewRotation
    void SetCameraPosition(IVector3D *position); // m_ViewPosition = *position
    void SetCameraRotation(IVector3D *rotation); // m_ViewRotation = *rotation (degrees)

    // Start of the height buffer: the guard row (a copy of row 1023), then rows 0 to 1023, then a
    // copy of row 0 and one corner byte.
    unsigned char *GetHeightmap() { return m_pHeightBuffer; }
    void Release(); // frees the height buffer; the landscape must not be drawn after it

  protected:
    void DrawFrame(); // Reset, Tessellate and Render of the landscape, if there is one
    // Allocates and fills the height buffer; *out receives the address of row 0.
    void LoadTerrain(int size, unsigned char **out);

    unsigned char *m_pHeightBuffer; // the height buffer (see GetHeightmap), or null
    TLandscape *m_pLandscape;       // the landscape Init was given
    long m_TerrainTexture;          // the detail texture's GL name, 0 before Init
};
