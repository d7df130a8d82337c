#pragma once

// Captures what the process writes to one of its standard streams, at the descriptor level, so
// that output written with printf/fprintf is seen too.

#include <unistd.h>

#include <cstdio>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

namespace zorb::test {

class OutputCapture {
public:
    explicit OutputCapture(FILE* stream = stdout) : _stream(stream), _fd(fileno(stream)) {
        _file.open();
        fflush(_stream);
        _saved = dup(_fd);
        dup2(_file.handle(), _fd);
    }
    ~OutputCapture() { restore(); }

    // Stops capturing and returns everything written meanwhile.
    QByteArray take() {
        restore();
        QFile reader(_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    }

private:
    void restore() {
        if (_saved >= 0) {
            fflush(_stream);
            dup2(_saved, _fd);
            close(_saved);
            _saved = -1;
        }
    }

    FILE* _stream;
    int _fd;
    int _saved{-1};
    QTemporaryFile _file;
};

} // namespace zorb::test
