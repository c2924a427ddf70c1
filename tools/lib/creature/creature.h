// The animated creature: skeleton and body, painted skin, animation frames and the MD2 writer.
//
//   ogremodel.h  build the creature and its skin
//   md2writer.h  write any mesh and frames as an MD2 file
#pragma once

#include "md2writer.h"
#include "ogremodel.h"
