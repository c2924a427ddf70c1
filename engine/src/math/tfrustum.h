// View frustum record: the eye, the view direction and the up vector, then the six bounding
// planes. A record for callers: nothing in the engine fills or reads it, and TFrustum has no
// operations.
#pragma once

#include "tplane.h"
#include "tvector.h"

#include <type_traits>

// A view frustum, filled and read by the caller only.
struct IFrustum {
    IVector3D eye;       // the camera's position
    IVector3D direction; // where it looks
    IVector3D up;        // its up direction
    IPlane nearPlane;    // near bounding plane
    IPlane farPlane;     // far bounding plane
    IPlane left;         // left bounding plane
    IPlane right;        // right bounding plane
    IPlane top;          // top bounding plane
    IPlane bottom;       // bottom bounding plane
};

static_assert(std::is_trivially_copyable<IFrustum>::value &&
                  sizeof(IFrustum) == (3 * 3 + 6 * 9) * sizeof(float),
              "IFrustum must stay plain floats");

// Empty: kept so code that declares one still compiles.
class TFrustum
{
};
