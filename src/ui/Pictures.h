#pragma once

#include "platform/GridModel.h"

// The header pictures of the lists: a tick over the check boxes, a red
// square over the Source List's status column and a yellow one over the
// Target List's.
Picture HeaderTickPicture();
Picture RedSquarePicture();
Picture YellowSquarePicture();

class QImage;
// A 32 x 32 dark red button with a yellow "OK" on it.
const QImage &OkButtonPicture();
// The program's icon picture, 32 x 32, for boxes given no icon.
const QImage &ProgramPicture();
