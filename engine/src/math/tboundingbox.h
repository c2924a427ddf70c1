// Oriented bounding boxes: names kept in the interface for programs that declare them; they
// hold no data and have no operations.
#pragma once

// An oriented box's record; empty.
struct IBoundingBox {
};

// Operations on IBoundingBox; none.
class TBoundingBox
{
};
