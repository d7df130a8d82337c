// Records of script errors.

#include "ScriptException.h"

#include <QtCore/QDebug>

QDebug operator<<(QDebug debug, const ScriptException& exception) {
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Exception: " << exception.errorMessage;
    if (!exception.additionalInfo.isEmpty()) {
        debug << " [" << exception.additionalInfo << "]";
    }
    debug << " at line " << exception.errorLine << ", column " << exception.errorColumn;
    if (!exception.backtrace.isEmpty()) {
        debug << " Backtrace: (" << exception.backtrace.join(QStringLiteral(", ")) << ")";
    }
    return debug;
}
