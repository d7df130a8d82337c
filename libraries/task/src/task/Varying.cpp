// Type check of varying reads.

#include "Varying.h"

#include <QtCore/QtGlobal>

namespace task {

void Varying::typeMismatch(const std::type_info& wanted) const {
    qFatal("task::Varying read as %s but holds %s", wanted.name(), _concept ? _concept->type().name() : "nothing");
}

} // namespace task
