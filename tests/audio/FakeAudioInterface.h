#pragma once

// A local audio interface for injector and script tests: records what it is handed and answers
// the echo and stereo switches from plain fields.

#include <QtCore/QSharedPointer>
#include <QtCore/QVector>

#include <AbstractAudioInterface.h>
#include <AudioLocalInjector.h>
#include <AudioSoloList.h>

class FakeAudioInterface : public AbstractAudioInterface {
public:
    bool addLocalInjector(const QSharedPointer<AudioLocalInjector>& injector) override {
        if (!accepting || !injector || !injector->hasLocalBuffer()) {
            return false;
        }
        added << injector;
        return true;
    }
    AudioSoloList& soloList() override { return solo; }

    bool shouldLoopbackInjectors() override { return loopback; }
    bool setIsStereoInput(bool stereo) override {
        if (stereo != stereoInput) {
            stereoInput = stereo;
            emit isStereoInputChanged(stereo);
        }
        return true;
    }
    bool isStereoInput() override { return stereoInput; }
    bool getLocalEcho() override { return localEcho; }
    void setLocalEcho(bool echo) override { localEcho = echo; }
    void toggleLocalEcho() override { localEcho = !localEcho; }
    bool getServerEcho() override { return serverEcho; }
    void setServerEcho(bool echo) override { serverEcho = echo; }
    void toggleServerEcho() override { serverEcho = !serverEcho; }

    QVector<QSharedPointer<AudioLocalInjector>> added;
    AudioSoloList solo;
    bool accepting{true};
    bool loopback{true};
    bool stereoInput{false};
    bool localEcho{false};
    bool serverEcho{false};
};
