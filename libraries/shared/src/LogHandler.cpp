#include "LogHandler.h"

#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QThread>
#include <QtCore/QTimer>

namespace {
// Outside the handler, made on first use and never destroyed: messages may come from static
// initialisers of other files before this one's, and from destructors at exit.
QRecursiveMutex& logMutex() {
    static QRecursiveMutex* const mutex = new QRecursiveMutex();
    return *mutex;
}

// Constant-initialised, so they too are ready before any static initialiser logs.
constexpr QStringView DATE_STRING_FORMAT = u"MM/dd hh:mm:ss";
constexpr QStringView DATE_STRING_FORMAT_WITH_MILLISECONDS = u"MM/dd hh:mm:ss.zzz";
const char* const COLOR_RESET = "\033[0m";

const char* typeName(int type) {
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "FATAL";
    case QtInfoMsg:
        return "INFO";
    case LogHandler::LogSuppressed:
        return "SUPPRESS";
    default:
        return "UNKNOWN";
    }
}

const char* colorPrefix(int type) {
    switch (type) {
    case QtWarningMsg:
        return "\033[35;1m";
    case QtCriticalMsg:
    case QtFatalMsg:
        return "\033[31;1m";
    case QtInfoMsg:
        return "\033[37;1m";
    default:
        return "";
    }
}
} // namespace

LogHandler& LogHandler::instance() {
    static LogHandler* const handler = [] {
        auto* created = new LogHandler();
        const QString options = QString::fromLocal8Bit(qgetenv("VANTRE_LOG_OPTIONS")).toLower();
        created->parseOptions(options, QStringLiteral("VANTRE_LOG_OPTIONS"));
        return created;
    }();
    return *handler;
}

LogHandler::LogHandler() = default;

void LogHandler::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    instance().printMessage(type, context, message);
}

bool LogHandler::parseOptions(const QString& options, const QString& source) {
    QMutexLocker lock(&logMutex());
    const QStringList items = options.split(QLatin1Char(','));
    for (const QString& rawItem : items) {
        const QString item = rawItem.trimmed();
        if (item.isEmpty()) {
            continue;
        } else if (item == QLatin1String("color")) {
            _useColor = true;
        } else if (item == QLatin1String("nocolor")) {
            _useColor = false;
        } else if (item == QLatin1String("process_id")) {
            _showProcessId = true;
        } else if (item == QLatin1String("thread_id")) {
            _showThreadId = true;
        } else if (item == QLatin1String("milliseconds")) {
            _showMilliseconds = true;
        } else if (item == QLatin1String("keep_repeats")) {
            _keepRepeats = true;
        } else if (item == QLatin1String("journald")) {
            _useJournal = true;
        } else if (item == QLatin1String("nojournald")) {
            _useJournal = false;
        } else {
            fprintf(stderr, "Unrecognized option in %s: '%s'\n", source.toUtf8().constData(),
                    item.toUtf8().constData());
            return false;
        }
    }
    return true;
}

void LogHandler::enableJournald(bool enable) {
    if (enable) {
        fprintf(stderr, "Journald is not supported on this system or was not compiled in.\n");
    }
}

QString LogHandler::printMessage(int type, const QMessageLogContext& context, const QString& message) {
    if (message.isEmpty()) {
        return QString();
    }
    QMutexLocker lock(&logMutex());

    const QString time = QDateTime::currentDateTime().toString(_showMilliseconds ? DATE_STRING_FORMAT_WITH_MILLISECONDS
                                                                                 : DATE_STRING_FORMAT);
    QString prefix =
        QStringLiteral("[%1] [%2] [%3]").arg(time, QLatin1String(typeName(type)), QLatin1String(context.category));
    if (_showProcessId) {
        prefix += QStringLiteral(" [%1]").arg(QCoreApplication::applicationPid());
    }
    if (_showThreadId) {
        prefix += QStringLiteral(" [%1]").arg(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    }
    if (context.category && context.file && qstrcmp(context.category, "qml") == 0) {
        const QString file = QString::fromUtf8(context.file);
        const int slash = file.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) {
            prefix += QStringLiteral(" [%1]").arg(file.mid(slash + 1));
        }
    }

    const QString text = message.split(QLatin1Char('\n')).join(QLatin1Char('\n') + prefix + QLatin1Char(' '));
    const QString line = QStringLiteral("%1 %2\n").arg(prefix, text);

    if (!_useJournal) {
        const char* color = _useColor ? colorPrefix(type) : "";
        const char* reset = _useColor ? COLOR_RESET : "";
        if (!_keepRepeats && message == _lastMessageText) {
            ++_consoleRepeatCount;
        } else {
            if (_consoleRepeatCount > 0) {
                fprintf(stdout, "[Previous message was repeated %i times]\n", _consoleRepeatCount);
            }
            fprintf(stdout, "%s%s%s", color, line.toLocal8Bit().constData(), reset);
            fflush(stdout);
            _consoleRepeatCount = 0;
        }
    }
    _lastMessageText = message;
    // stdout above is already the debugger's view of the log here; there is no separate channel.
    return line;
}

int LogHandler::newRepeatedMessageId() {
    QMutexLocker lock(&logMutex());
    _repeatedSlots.append(RepeatedSlot());
    return _repeatedSlotCount++;
}

void LogHandler::printRepeatedMessage(int messageId, int type, const QMessageLogContext& context,
                                      const QString& message) {
    QMutexLocker lock(&logMutex());
    if (messageId < 0 || messageId >= _repeatedSlotCount) {
        return;
    }
    RepeatedSlot& slot = _repeatedSlots[messageId];
    if (slot.count == 0) {
        printMessage(type, context, message);
    } else {
        slot.lastText = message;
    }
    ++slot.count;
}

void LogHandler::startRepeatedMessageTimer() {
    QMutexLocker lock(&logMutex());
    if (_repeatTimer) {
        return;
    }
    _repeatTimer = new QTimer(this);
    connect(_repeatTimer, &QTimer::timeout, this, &LogHandler::reportRepeatedMessages);
    _repeatTimer->start(5000);
}

void LogHandler::reportRepeatedMessages() {
    QMutexLocker lock(&logMutex());
    for (RepeatedSlot& slot : _repeatedSlots) {
        if (slot.count <= 1) {
            continue;
        }
        const QString text =
            QStringLiteral("%1 repeated log entries - Last entry: \"%2\"").arg(slot.count).arg(slot.lastText);
        const QMessageLogContext emptyContext;
        printMessage(LogSuppressed, emptyContext, text);
        slot.count = 0;
        slot.lastText.clear();
    }
}
