// Vector and matrix records of the engine (plain data, copied field by field).
#pragma once

struct IVector2D {
    float x, y;
};

struct IVector3D {
    float x, y, z;
};
