#pragma once

// The client's audio statistics as scripts and the statistics display read them.

#include <cstdint>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <WindowedStats.h>

#include "AudioStreamStatsInterface.h"

class AudioStatsInterface : public QObject {
    Q_OBJECT
    Q_PROPERTY(float pingMs READ getPingMs NOTIFY pingMsChanged)
    Q_PROPERTY(float inputReadMsMax READ getInputReadMsMax NOTIFY inputReadMsMaxChanged)
    Q_PROPERTY(float inputUnplayedMsMax READ getInputUnplayedMsMax NOTIFY inputUnplayedMsMaxChanged)
    Q_PROPERTY(float outputUnplayedMsMax READ getOutputUnplayedMsMax NOTIFY outputUnplayedMsMaxChanged)
    Q_PROPERTY(quint64 sentTimegapMsMax READ getSentTimegapMsMax NOTIFY sentTimegapMsMaxChanged)
    Q_PROPERTY(quint64 sentTimegapMsAvg READ getSentTimegapMsAvg NOTIFY sentTimegapMsAvgChanged)
    Q_PROPERTY(quint64 sentTimegapMsMaxWindow READ getSentTimegapMsMaxWindow NOTIFY sentTimegapMsMaxWindowChanged)
    Q_PROPERTY(quint64 sentTimegapMsAvgWindow READ getSentTimegapMsAvgWindow NOTIFY sentTimegapMsAvgWindowChanged)
    Q_PROPERTY(AudioStreamStatsInterface* mixerStream READ getMixerStream NOTIFY mixerStreamChanged)
    Q_PROPERTY(AudioStreamStatsInterface* clientStream READ getClientStream NOTIFY clientStreamChanged)
    Q_PROPERTY(QObject* injectorStreams READ getInjectorStreams NOTIFY injectorStreamsChanged)

public:
    explicit AudioStatsInterface(QObject* parent);

    // `pingMs` is negative when there is no mixer: the ping then keeps its value.
    void updateLocal(float pingMs, const WindowedStats<float>& inputMsRead, const WindowedStats<float>& inputMsUnplayed,
                     const WindowedStats<float>& outputMsUnplayed, const WindowedStats<uint64_t>& sentGaps);
    void updateInjectorStreams(const QHash<QUuid, AudioStreamStats>& stats);

    float getPingMs() const { return _pingMs; }
    float getInputReadMsMax() const { return _inputReadMsMax; }
    float getInputUnplayedMsMax() const { return _inputUnplayedMsMax; }
    float getOutputUnplayedMsMax() const { return _outputUnplayedMsMax; }
    quint64 getSentTimegapMsMax() const { return _sentTimegapMsMax; }
    quint64 getSentTimegapMsAvg() const { return _sentTimegapMsAvg; }
    quint64 getSentTimegapMsMaxWindow() const { return _sentTimegapMsMaxWindow; }
    quint64 getSentTimegapMsAvgWindow() const { return _sentTimegapMsAvgWindow; }
    AudioStreamStatsInterface* getMixerStream() const { return _mixer; }
    AudioStreamStatsInterface* getClientStream() const { return _client; }
    QObject* getInjectorStreams() const { return _injectors; }

signals:
    void pingMsChanged(float value);
    void inputReadMsMaxChanged(float value);
    void inputUnplayedMsMaxChanged(float value);
    void outputUnplayedMsMaxChanged(float value);
    void sentTimegapMsMaxChanged(quint64 value);
    void sentTimegapMsAvgChanged(quint64 value);
    void sentTimegapMsMaxWindowChanged(quint64 value);
    void sentTimegapMsAvgWindowChanged(quint64 value);
    void mixerStreamChanged();
    void clientStreamChanged();
    void injectorStreamsChanged();

private:
    float _pingMs{0.0f};
    float _inputReadMsMax{0.0f};
    float _inputUnplayedMsMax{0.0f};
    float _outputUnplayedMsMax{0.0f};
    quint64 _sentTimegapMsMax{0};
    quint64 _sentTimegapMsAvg{0};
    quint64 _sentTimegapMsMaxWindow{0};
    quint64 _sentTimegapMsAvgWindow{0};
    AudioStreamStatsInterface* _mixer;
    AudioStreamStatsInterface* _client;
    QObject* _injectors;
};
