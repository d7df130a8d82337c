#pragma once

// Collects the log messages of every thread, with their categories, while it exists.

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zorb::test {

class LogCapture {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture() {
        current() = this;
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }

    QList<Message> messages() const {
        QMutexLocker lock(&_mutex);
        return _messages;
    }
    QStringList texts() const {
        QStringList found;
        for (const auto& message : messages()) {
            found << message.text;
        }
        return found;
    }
    // The texts from the first one equal to the given text on.
    QStringList textsFrom(const QString& first) const {
        const QStringList all = texts();
        const int start = all.indexOf(first);
        return start < 0 ? QStringList() : all.mid(start);
    }
    // The texts of the messages of one category.
    QStringList texts(const QString& category) const {
        QStringList found;
        for (const auto& message : messages()) {
            if (message.category == category) {
                found << message.text;
            }
        }
        return found;
    }
    void clear() {
        QMutexLocker lock(&_mutex);
        _messages.clear();
    }

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (auto* capture = current()) {
            QMutexLocker lock(&capture->_mutex);
            capture->_messages.append({type, QString::fromUtf8(context.category), text});
        }
    }

    mutable QMutex _mutex;
    QList<Message> _messages;
    QtMessageHandler _previous{nullptr};
};

} // namespace zorb::test
