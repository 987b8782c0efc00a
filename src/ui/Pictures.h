#pragma once

#include "grid/GridModel.h"

class QImage;

// The header pictures of the lists: a tick over the check boxes, a red
// square over the Source List's status column and a yellow one over the
// Target List's.
Picture HeaderTickPicture();
Picture RedSquarePicture();
Picture YellowSquarePicture();

// What a cell's picture looks like: the lists' check boxes and the header
// pictures above, 14 x 14; null for a picture the window does not draw.
const QImage *PictureImage(Picture picture);

// A 32 x 32 dark red button with a yellow "OK" on it.
const QImage &OkButtonPicture();
// The program's icon picture, 32 x 32, for boxes given no icon.
const QImage &ProgramPicture();
