#pragma once

#include "platform/GridModel.h"

// The header pictures of the lists: a tick over the check boxes, a red
// square over the Source List's status column and a yellow one over the
// Target List's.
Picture HeaderTickPicture();
Picture RedSquarePicture();
Picture YellowSquarePicture();
