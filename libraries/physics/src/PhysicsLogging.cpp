// Logging category of the physics library.
#include "PhysicsLogging.h"

Q_LOGGING_CATEGORY(physicsLog, "zorb.physics")
