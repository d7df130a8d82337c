// Records of script errors.

#include "ScriptException.h"

#include <QtCore/QDebug>

QDebug operator<<(QDebug debug, const ScriptException& exception) {
    QDebugStateSaver saver(debug);
    debug << "Exception:" << exception.errorMessage;
    if (!exception.additionalInfo.isEmpty()) {
        debug.nospace() << " [" << exception.additionalInfo << "]";
        debug.space();
    }
    debug.nospace() << " at line " << exception.errorLine << ", column " << exception.errorColumn;
    if (!exception.backtrace.isEmpty()) {
        debug.nospace() << " Backtrace: (" << exception.backtrace.join(QStringLiteral(", ")) << ")";
    }
    return debug;
}
