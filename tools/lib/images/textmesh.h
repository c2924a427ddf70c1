// The show's text mesh ("sphere.paq"): a closed sphere written in the demo's plain-text mesh
// format, as one object with triangle fans at the poles and quads elsewhere. The writer keeps
// the format's quirk for any further object: each after the first announces one face less than
// it lists.
#pragma once

#include <string>

struct TextMeshInfo {
    int objects = 0;
    int vertices = 0;  // over all objects
    int faces = 0;     // face lines over all objects
    int triangles = 0; // a four-corner face counts two
};

// segments around the axis (>= 3), bands from pole to pole (>= 2).
std::string BuildSphereMeshText(int segments, int bands, TextMeshInfo *info);
