// Oriented bounding boxes: names kept in the interface for programs that declare them; they
// hold no data and have no operations.
#pragma once

struct IBoundingBox {
};

class TBoundingBox
{
};
