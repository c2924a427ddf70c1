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
extern IVector3D m_ViewPosition;
extern IVector3D m_ViewRotation;
// Exported for callers; the engine itself does not use them.
extern unsigned char *m_pHeightMap;
extern int gAnimating;
extern int gRotating;
extern int gStartX;
extern int gStartY;

class TLandscapeMgr
{
  public:
    TLandscapeMgr() : m_pHeightBuffer(nullptr), m_pLandscape(nullptr), m_TerrainTexture(0) {}
    // The height buffer outlives the manager unless Release frees it.
    ~TLandscapeMgr() {}

    // Loads everything and initialises p on the height map. f is checked but not used: the
    // height file name is always "Height1024.raw".
    void Init(TLandscape *p, char *f);
    void SetUp();
    void SetDrawModeContext();
    void Render();
    void ChangeSize(int width, int height);
    void IncreaseLOD();
    void DecreaseLOD();

    IVector3D *GetCameraPosition();
    IVector3D *GetCameraRotation();
    void SetCameraPosition(IVector3D *position);
    void SetCameraRotation(IVector3D *rotation);

    // Start of the height buffer: the guard row (a copy of row 1023), then rows 0 to 1023, then a
    // copy of row 0 and one corner byte.
    unsigned char *GetHeightmap() { return m_pHeightBuffer; }
    void Release();

  protected:
    void DrawFrame();
    // Allocates and fills the height buffer; *out receives the address of row 0.
    void LoadTerrain(int size, unsigned char **out);

    unsigned char *m_pHeightBuffer;
    TLandscape *m_pLandscape;
    long m_TerrainTexture;
};
