// Logging categories of the client program.

#include "InterfaceLogging.h"

Q_LOGGING_CATEGORY(interfaceapp, "zorb.interface")
Q_LOGGING_CATEGORY(interfaceDeadlock, "zorb.interface.deadlock")
