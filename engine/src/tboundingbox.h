// Oriented bounding boxes: reserved names in the interface, with no data or operations yet.
#pragma once

struct IBoundingBox {
};

class TBoundingBox
{
};
