#pragma once

// One stream's statistics as scripts and the statistics display read them.

#include <cstdint>

#include <QtCore/QObject>

struct AudioStreamStats;

class AudioStreamStatsInterface : public QObject {
    Q_OBJECT
    Q_PROPERTY(float lossRate READ getLossRate NOTIFY lossRateChanged)
    Q_PROPERTY(float lossCount READ getLossCount NOTIFY lossCountChanged)
    Q_PROPERTY(float lossRateWindow READ getLossRateWindow NOTIFY lossRateWindowChanged)
    Q_PROPERTY(float lossCountWindow READ getLossCountWindow NOTIFY lossCountWindowChanged)
    Q_PROPERTY(int framesDesired READ getFramesDesired NOTIFY framesDesiredChanged)
    Q_PROPERTY(int framesAvailable READ getFramesAvailable NOTIFY framesAvailableChanged)
    Q_PROPERTY(int framesAvailableAvg READ getFramesAvailableAvg NOTIFY framesAvailableAvgChanged)
    Q_PROPERTY(float unplayedMsMax READ getUnplayedMsMax NOTIFY unplayedMsMaxChanged)
    Q_PROPERTY(int starveCount READ getStarveCount NOTIFY starveCountChanged)
    Q_PROPERTY(int lastStarveDurationCount READ getLastStarveDurationCount NOTIFY lastStarveDurationCountChanged)
    Q_PROPERTY(int dropCount READ getDropCount NOTIFY dropCountChanged)
    Q_PROPERTY(int overflowCount READ getOverflowCount NOTIFY overflowCountChanged)
    Q_PROPERTY(quint64 timegapMsMax READ getTimegapMsMax NOTIFY timegapMsMaxChanged)
    Q_PROPERTY(quint64 timegapMsAvg READ getTimegapMsAvg NOTIFY timegapMsAvgChanged)
    Q_PROPERTY(quint64 timegapMsMaxWindow READ getTimegapMsMaxWindow NOTIFY timegapMsMaxWindowChanged)
    Q_PROPERTY(quint64 timegapMsAvgWindow READ getTimegapMsAvgWindow NOTIFY timegapMsAvgWindowChanged)

public:
    explicit AudioStreamStatsInterface(QObject* parent) : QObject(parent) {}

    void updateStream(const AudioStreamStats& stats);

    float getLossRate() const { return _lossRate; }
    float getLossCount() const { return _lossCount; }
    float getLossRateWindow() const { return _lossRateWindow; }
    float getLossCountWindow() const { return _lossCountWindow; }
    int getFramesDesired() const { return _framesDesired; }
    int getFramesAvailable() const { return _framesAvailable; }
    int getFramesAvailableAvg() const { return _framesAvailableAvg; }
    float getUnplayedMsMax() const { return _unplayedMsMax; }
    int getStarveCount() const { return _starveCount; }
    int getLastStarveDurationCount() const { return _lastStarveDurationCount; }
    int getDropCount() const { return _dropCount; }
    int getOverflowCount() const { return _overflowCount; }
    quint64 getTimegapMsMax() const { return _timegapMsMax; }
    quint64 getTimegapMsAvg() const { return _timegapMsAvg; }
    quint64 getTimegapMsMaxWindow() const { return _timegapMsMaxWindow; }
    quint64 getTimegapMsAvgWindow() const { return _timegapMsAvgWindow; }

signals:
    void lossRateChanged(float value);
    void lossCountChanged(float value);
    void lossRateWindowChanged(float value);
    void lossCountWindowChanged(float value);
    void framesDesiredChanged(int value);
    void framesAvailableChanged(int value);
    void framesAvailableAvgChanged(int value);
    void unplayedMsMaxChanged(float value);
    void starveCountChanged(int value);
    void lastStarveDurationCountChanged(int value);
    void dropCountChanged(int value);
    void overflowCountChanged(int value);
    void timegapMsMaxChanged(quint64 value);
    void timegapMsAvgChanged(quint64 value);
    void timegapMsMaxWindowChanged(quint64 value);
    void timegapMsAvgWindowChanged(quint64 value);

private:
    float _lossRate{0.0f};
    float _lossCount{0.0f};
    float _lossRateWindow{0.0f};
    float _lossCountWindow{0.0f};
    int _framesDesired{0};
    int _framesAvailable{0};
    int _framesAvailableAvg{0};
    float _unplayedMsMax{0.0f};
    int _starveCount{0};
    int _lastStarveDurationCount{0};
    int _dropCount{0};
    int _overflowCount{0};
    quint64 _timegapMsMax{0};
    quint64 _timegapMsAvg{0};
    quint64 _timegapMsMaxWindow{0};
    quint64 _timegapMsAvgWindow{0};
};
