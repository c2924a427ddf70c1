// The input and DirectX wrapper headers leave the Windows-style names to the program: one that
// includes only them may use HWND, DWORD, HRESULT, TRUE, FAILED and the rest for its own ends,
// and still drives the wrappers with its SDL window.
#include "tdirect3d.h"
#include "tdirectdraw.h"
#include "tuserinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#if defined(TRUE) || defined(FALSE) || defined(FAILED) || defined(SUCCEEDED) || defined(DIRECTINPUT_VERSION)
#error "a wrapper header brings in the stand-ins' macros"
#endif

// A program's own meanings of the names the stand-ins use; any of them declared by the headers
// above would be a redefinition.
struct HWND {
    int id;
};
using DWORD = double;
enum HRESULT { PROGRAM_OK };
struct GUID {
    const char *name;
};
struct IUnknown {
    bool mine;
};

TEST(WrapperHeaders, LeaveTheWindowsNamesToTheProgram)
{
    const HWND own{7};
    const DWORD ratio = 0.5;
    const GUID guid{"mine"};
    EXPECT_EQ(own.id, 7);
    EXPECT_EQ(ratio, 0.5);
    EXPECT_STREQ(guid.name, "mine");
    EXPECT_EQ(PROGRAM_OK, 0);

    // The wrappers still take an SDL window where the stand-ins say HWND; without a device they
    // do nothing.
    SDL_Window *none = nullptr;
    TUserInput input;
    input.Init(none, nullptr);
    input.Update();
    EXPECT_EQ(input.GetMouseState().lX, 0);
    input.Release();
    TDirect3D d3d;
    d3d.Init();
    EXPECT_EQ(d3d.GetD3DDevice(), nullptr);
}
