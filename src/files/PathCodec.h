#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Paths are bytes on Linux and need not be UTF-8. These two convert them to
// text and back without loss: valid UTF-8 reads as usual, and every byte
// that is not part of a valid UTF-8 sequence becomes the lone surrogate
// U+DC80..U+DCFF (the "surrogateescape" mapping), which turns back into that
// same byte. Valid UTF-8 never decodes to a lone surrogate, so the mapping
// is one to one. Template lines are read and written the same way, since
// their content is paths.
QString PathFromBytes(QByteArrayView bytes);
QByteArray PathToBytes(QStringView path);
