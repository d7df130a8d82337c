#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

// Breaks a message into lines for message boxes: words are moved whole to the next line once a
// line would reach the width; white space collapses to single blanks and line breaks.
QString wrapText(const QString& text, int width);

// An identifier from 16 bytes in RFC 4122 (big-endian) order; null when fewer bytes are given.
QUuid uuidFromBytes(const unsigned char* bytes, int size);
