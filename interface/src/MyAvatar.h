#pragma once

// Stand-in for the own avatar until it lands: the display name and the head pitch that start-up
// and the menu set.

#include <QtCore/QString>

class MyAvatar {
public:
    static constexpr float MAX_HEAD_PITCH_DEGREES = 60.0f;

    void setDisplayName(const QString& name) { _displayName = name; }
    const QString& getDisplayName() const { return _displayName; }

    // Degrees; looking up is limited.
    void setHeadPitch(float degrees) {
        _headPitch = degrees > MAX_HEAD_PITCH_DEGREES ? MAX_HEAD_PITCH_DEGREES : degrees;
    }
    float getHeadPitch() const { return _headPitch; }

private:
    QString _displayName;
    float _headPitch{0.0f};
};
