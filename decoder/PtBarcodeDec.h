#pragma once
// The PtQRDecode kit as the program sees it: its records and its calls (libPtQRDecode.so, C linkage,
// linked when the program is loaded), as the kit declares them.
#include "kit/PtQRDecode.h"
