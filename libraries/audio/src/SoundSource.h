#pragma once

// What sound decoding needs of a sound resource: its URL. The sound resource derives from this
// until the resource framework exists.

#include <QtCore/QObject>
#include <QtCore/QUrl>

class SoundSource : public QObject {
    Q_OBJECT
public:
    explicit SoundSource(const QUrl& url, QObject* parent = nullptr) : QObject(parent), _url(url) {}
    const QUrl& getURL() const { return _url; }

private:
    QUrl _url;
};
