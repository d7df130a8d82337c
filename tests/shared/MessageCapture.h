#pragma once

// Collects the log messages written while it exists, in place of the current message handler.

#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace zorb::test {

class MessageCapture {
public:
    MessageCapture() { _previous = qInstallMessageHandler(&MessageCapture::record); }
    ~MessageCapture() {
        qInstallMessageHandler(_previous);
        QMutexLocker lock(&_mutex);
        _messages.clear();
    }
    QStringList messages() const {
        QMutexLocker lock(&_mutex);
        return _messages;
    }
    // The messages from the first one equal to the given text on.
    QStringList messagesFrom(const QString& first) const {
        const QStringList all = messages();
        const int start = all.indexOf(first);
        return start < 0 ? QStringList() : all.mid(start);
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker lock(&_mutex);
        _messages.append(message);
    }
    static inline QMutex _mutex;
    static inline QStringList _messages;
    QtMessageHandler _previous{nullptr};
};

} // namespace zorb::test
