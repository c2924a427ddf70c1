// RAR 2.x archive writing (LZ77 + Huffman, optional RAR 2.0 encryption) for the data set.
//
//   RarWriteArchive(...)  see rarwriter.h
#pragma once

#include "rarwriter.h"
