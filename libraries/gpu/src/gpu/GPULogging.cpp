#include "GPULogging.h"

Q_LOGGING_CATEGORY(gpulogging, "zorb.gpu")
