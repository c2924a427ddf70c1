// View frustum record: the eye, the view direction and the up vector, then the six bounding
// planes. A record for callers: nothing in the engine fills or reads it, and TFrustum has no
// operations.
#pragma once

#include "tplane.h"
#include "tvector.h"

#include <type_traits>

struct IFrustum {
    IVector3D eye;
    IVector3D direction;
    IVector3D up;
    IPlane nearPlane;
    IPlane farPlane;
    IPlane left;
    IPlane right;
    IPlane top;
    IPlane bottom;
};

static_assert(std::is_trivially_copyable<IFrustum>::value &&
                  sizeof(IFrustum) == (3 * 3 + 6 * 9) * sizeof(float),
              "IFrustum must stay plain floats");

class TFrustum
{
};
