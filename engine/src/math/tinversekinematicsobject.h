// Records the bounding-volume interface names for animated and static objects. Neither
// carries data: IInverseKinematicsObject and its operation class are empty, and
// IStaticObject is only declared, for use as a parameter type.
#pragma once

// An animated object's record; empty.
struct IInverseKinematicsObject {
};

// Operations on IInverseKinematicsObject; none.
class TInverseKinematicsObject
{
};

// A static object's record; declared only, for parameter types.
struct IStaticObject;
