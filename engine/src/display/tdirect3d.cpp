/*
 * Obtains a Direct3D 7 object and device from a DirectDraw object, and sets fog as render states
 * on such a device. The DirectDraw object and the render surface must be given before Init; the
 * device it makes is then passed to TDirect3DFog by the caller. The fog setters store their value
 * and send it through SetState, which drops it when there is no device.
 */
#include "tdirect3d.h"

#include "d3d7.h"

#include <cstring>

TDirect3D::TDirect3D()
    : m_pDirectDraw(nullptr), m_pRenderSurface(nullptr), m_pDirect3D(nullptr), m_pDevice(nullptr)
{
}

void TDirect3D::SetLPDIRECTDRAW7(IDirectDraw7 *directDraw)
{
    m_pDirectDraw = directDraw;
}

void TDirect3D::SetRenderSurface(IDirectDrawSurface7 *surface)
{
    m_pRenderSurface = surface;
}

void TDirect3D::Init()
{
    if (!m_pDirectDraw)
        return;
    // Init again keeps what an earlier one made: the caller holds those objects and releases them,
    // so new ones would be lost, and a fog given the old device would be left on it.
    if (!m_pDirect3D &&
        (FAILED(m_pDirectDraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void **>(&m_pDirect3D))) ||
         !m_pDirect3D)) {
        m_pDirect3D = nullptr;
        return;
    }
    // The chain stops at the first success: the plain HAL device is tried only when the
    // transform-and-lighting one is refused, and the pointer is cleared when both fail.
    if (!m_pDevice &&
        FAILED(m_pDirect3D->CreateDevice(IID_IDirect3DTnLHalDevice, m_pRenderSurface, &m_pDevice)) &&
        FAILED(m_pDirect3D->CreateDevice(IID_IDirect3DHALDevice, m_pRenderSurface, &m_pDevice)))
        m_pDevice = nullptr;
    if (!m_pDevice)
        return;
    DDSURFACEDESC2 mode;
    std::memset(&mode, 0, sizeof mode);
    // DirectDraw checks dwSize to recognise the structure, so it must be set before the call.
    mode.dwSize = sizeof mode;
    m_pDirectDraw->GetDisplayMode(&mode);
    D3DVIEWPORT7 viewport = {0, 0, mode.dwWidth, mode.dwHeight, 0.0f, 1.0f};
    m_pDevice->SetViewport(&viewport);
}

IDirect3D7 *TDirect3D::GetD3D()
{
    return m_pDirect3D;
}

IDirect3DDevice7 *TDirect3D::GetD3DDevice()
{
    return m_pDevice;
}

TDirect3DFog::TDirect3DFog()
    : m_Enabled(0), m_pDevice(nullptr), m_Color(0), m_End(0.0f), m_Start(0.0f), m_Mode(D3DFOG_NONE)
{
}

void TDirect3DFog::SetD3DDevice(IDirect3DDevice7 *device)
{
    // Only stores the pointer: values set earlier are not sent to the new device, so give the
    // device before setting the fog.
    m_pDevice = device;
}

IDirect3DDevice7 *TDirect3DFog::GetD3DDevice()
{
    return m_pDevice;
}

void TDirect3DFog::SetState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (m_pDevice)
        m_pDevice->SetRenderState(state, value);
}

void TDirect3DFog::Enable()
{
    SetState(D3DRENDERSTATE_FOGENABLE, TRUE);
    m_Enabled = 1;
}

void TDirect3DFog::Disable()
{
    SetState(D3DRENDERSTATE_FOGENABLE, FALSE);
    m_Enabled = 0;
}

void TDirect3DFog::SetColor(unsigned long argb)
{
    m_Color = static_cast<uint32_t>(argb);
    SetState(D3DRENDERSTATE_FOGCOLOR, m_Color);
}

void TDirect3DFog::SetMode(D3DFOGMODE mode)
{
    m_Mode = mode;
    SetState(D3DRENDERSTATE_FOGTABLEMODE, mode);
}

void TDirect3DFog::SetStart(float start)
{
    m_Start = start;
    DWORD bits;
    // Render states take a DWORD, so the float's bits are passed unchanged: 10.0f goes as
    // 0x41200000, where a cast would send 10.
    std::memcpy(&bits, &start, sizeof bits);
    SetState(D3DRENDERSTATE_FOGSTART, bits);
}

void TDirect3DFog::SetEnd(float end)
{
    m_End = end;
    DWORD bits;
    std::memcpy(&bits, &end, sizeof bits);
    SetState(D3DRENDERSTATE_FOGEND, bits);
}
