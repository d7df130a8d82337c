#pragma once

// The one formatter of every log line in the process: console output with duplicate collapsing,
// and the formatted line handed back to whoever keeps log files.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVector>

class QTimer;

class LogHandler : public QObject {
    Q_OBJECT
public:
    // Beyond Qt's own message types: the summaries of repeated messages.
    static constexpr int LogSuppressed = 100;

    static LogHandler& instance();
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    bool parseOptions(const QString& options, const QString& source);
    void enableJournald(bool enable);

    QString printMessage(int type, const QMessageLogContext& context, const QString& message);

    int newRepeatedMessageId();
    void printRepeatedMessage(int messageId, int type, const QMessageLogContext& context, const QString& message);
    void startRepeatedMessageTimer();

public slots:
    void reportRepeatedMessages();

private:
    LogHandler();

    struct RepeatedSlot {
        int count{0};
        QString lastText;
    };

    bool _showProcessId{false};
    bool _showThreadId{false};
    bool _showMilliseconds{false};
    bool _useColor{false};
    bool _keepRepeats{false};
    bool _useJournal{false};
    QString formattedTime();

    QString _lastMessageText;
    qint64 _formattedSecond{-1};
    QString _formattedSecondText;
    int _consoleRepeatCount{0};
    int _repeatedSlotCount{0};
    QVector<RepeatedSlot> _repeatedSlots;
    QTimer* _repeatTimer{nullptr};
};
