#pragma once

// Records what an entity-script status question heard, and how often.

#include <QtCore/QString>

#include <EntityScriptClient.h>

namespace zorb::test {

struct StatusAnswer {
    int calls{0};
    bool received{false};
    bool running{false};
    int status{-1};
    QString error;
};

inline GetScriptStatusCallback recorder(StatusAnswer& answer) {
    return [&answer](bool received, bool running, EntityScriptStatus status, const QString& error) {
        ++answer.calls;
        answer.received = received;
        answer.running = running;
        answer.status = status;
        answer.error = error;
    };
}

} // namespace zorb::test
