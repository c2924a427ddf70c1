// Records the bounding-volume interface names for animated and static objects. Neither
// carries data: IInverseKinematicsObject and its operation class are empty, and
// IStaticObject is only declared, for use as a parameter type.
#pragma once

struct IInverseKinematicsObject {
};

class TInverseKinematicsObject
{
};

struct IStaticObject;
