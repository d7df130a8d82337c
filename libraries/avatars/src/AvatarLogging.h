#pragma once

// Log category of the avatar data library.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(avatars)
