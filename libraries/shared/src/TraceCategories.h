#pragma once

// Categories of profiling spans. Logging rules select what is traced: a span records only while
// its category is enabled for debug output.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(traceApp)
Q_DECLARE_LOGGING_CATEGORY(traceBaker)
Q_DECLARE_LOGGING_CATEGORY(traceMetadata)
Q_DECLARE_LOGGING_CATEGORY(tracePicks)
Q_DECLARE_LOGGING_CATEGORY(traceRender)
Q_DECLARE_LOGGING_CATEGORY(traceRenderDetail)
Q_DECLARE_LOGGING_CATEGORY(traceRenderGpu)
Q_DECLARE_LOGGING_CATEGORY(traceResource)
Q_DECLARE_LOGGING_CATEGORY(traceResourceParse)
Q_DECLARE_LOGGING_CATEGORY(traceScript)
Q_DECLARE_LOGGING_CATEGORY(traceScriptEntities)
Q_DECLARE_LOGGING_CATEGORY(traceSimulation)
Q_DECLARE_LOGGING_CATEGORY(traceSimulationAnimation)
Q_DECLARE_LOGGING_CATEGORY(traceSimulationPhysics)
Q_DECLARE_LOGGING_CATEGORY(traceStartup)
Q_DECLARE_LOGGING_CATEGORY(traceWorkload)
