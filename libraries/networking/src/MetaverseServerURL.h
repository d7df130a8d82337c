#pragma once

// The directory-service address: the environment's, else the stored setting's, else the built-in one.

#include <QtCore/QString>
#include <QtCore/QUrl>

// The built-in address, used when neither the environment nor the settings name one.
QUrl defaultMetaverseServerURL();

// Read anew on every call. An address that is not https (loopback excepted) is refused with a
// warning and the built-in address is used in its place: tokens and passwords travel to it.
QUrl getMetaverseServerURL();

// The address's decoded path; with withTrailingSlash and a non-empty path, "/" is appended.
QString getMetaverseServerURLPath(bool withTrailingSlash = false);

// https anywhere, or any scheme on a loopback host (where tests run their fakes).
bool isSecureOrLoopbackURL(const QUrl& url);
