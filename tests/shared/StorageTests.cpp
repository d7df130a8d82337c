#include <cstring>
#include <limits>
#include <stdexcept>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/fsuid.h>
#include <unistd.h>

#include "Storage.h"
#include "TestHome.h"

namespace {

std::shared_ptr<storage::MemoryStorage> counting(uint64_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint64_t i = 0; i < size; ++i) {
        bytes[i] = uint8_t(i);
    }
    return std::make_shared<storage::MemoryStorage>(size, bytes.data());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QFile::WriteOnly) && file.write(bytes) == bytes.size();
}

// Root may write any file; to see what an ordinary user sees, check file access as nobody.
class UnprivilegedFileAccess {
public:
    UnprivilegedFileAccess() : _wasRoot(geteuid() == 0) {
        if (_wasRoot) {
            setfsuid(65534);
        }
    }
    ~UnprivilegedFileAccess() {
        if (_wasRoot) {
            setfsuid(0);
        }
    }

private:
    const bool _wasRoot;
};

} // namespace

class StorageTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memoryStorage();
    void createView_data();
    void createView();
    void viewsKeepOwnersAlive();
    void viewsAreReadOnly();
    void copyToMemoryIsIndependent();
    void fileCreateAndWriteThrough();
    void fileCreateWithoutSource();
    void fileCreateFailure();
    void readOnlyFile();
    void missingFile();
    void emptyFile();
    void unmappableFileHoldsWhatWasRead();

private:
    QTemporaryDir _dir;
};

void StorageTests::memoryStorage() {
    storage::MemoryStorage zeros(16);
    QCOMPARE(zeros.size(), uint64_t(16));
    QVERIFY(zeros.isValid());
    QVERIFY(std::all_of(zeros.data(), zeros.data() + 16, [](uint8_t b) { return b == 0; }));
    QCOMPARE(zeros.mutableData(), zeros.data());

    auto filled = counting(300);
    QCOMPARE(filled->data()[299], uint8_t(299 % 256));
}

void StorageTests::createView_data() {
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("expected"); // 0 for no view
    const quint64 max = std::numeric_limits<quint64>::max();
    QTest::newRow("whole") << quint64(0) << quint64(0) << quint64(100);
    QTest::newRow("whole from an offset") << quint64(0) << quint64(1) << quint64(0);
    QTest::newRow("ends at the end") << quint64(10) << quint64(90) << quint64(10);
    QTest::newRow("one byte past the end") << quint64(11) << quint64(90) << quint64(0);
    QTest::newRow("all of it explicitly") << quint64(100) << quint64(0) << quint64(100);
    QTest::newRow("offset at the end") << quint64(1) << quint64(100) << quint64(0);
    QTest::newRow("offset wraps the sum") << quint64(2) << max << quint64(0);
    QTest::newRow("size wraps the sum") << max << quint64(2) << quint64(0);
    QTest::newRow("both huge") << max / 2 + 1 << max / 2 + 1 << quint64(0);
}

void StorageTests::createView() {
    QFETCH(quint64, size);
    QFETCH(quint64, offset);
    QFETCH(quint64, expected);
    const storage::StoragePointer owner = counting(100);
    const auto view = owner->createView(size, offset);
    if (expected == 0) {
        QVERIFY(!view);
        return;
    }
    QVERIFY(view);
    QCOMPARE(view->size(), expected);
    QCOMPARE(view->data(), owner->data() + offset);
    QVERIFY(view->isValid());
}

void StorageTests::viewsKeepOwnersAlive() {
    std::weak_ptr<const storage::Storage> watchOwner, watchMiddle;
    storage::StoragePointer inner;
    {
        storage::StoragePointer owner = counting(64);
        auto middle = owner->createView(32, 16);
        QVERIFY(middle);
        inner = middle->createView(8, 4);
        QVERIFY(inner);
        watchOwner = owner;
        watchMiddle = middle;
    }
    QVERIFY(!watchOwner.expired());
    QVERIFY(!watchMiddle.expired());
    QCOMPARE(inner->data()[0], uint8_t(20));
    inner.reset();
    QVERIFY(watchMiddle.expired());
    QVERIFY(watchOwner.expired());
}

void StorageTests::viewsAreReadOnly() {
    storage::StoragePointer owner = counting(8);
    auto view = std::const_pointer_cast<storage::Storage>(owner->createView());
    try {
        view->mutableData();
        QFAIL("writing through a view must throw");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString(error.what()), QString("Cannot modify ViewStorage"));
    }
}

void StorageTests::copyToMemoryIsIndependent() {
    auto owner = counting(64);
    auto copy = owner->createView(4, 10)->copyToMemory();
    QCOMPARE(copy->size(), uint64_t(4));
    QVERIFY(copy->data() != owner->data() + 10);
    copy->mutableData()[0] = 0xff;
    QCOMPARE(owner->data()[10], uint8_t(10));
    QCOMPARE(copy->data()[1], uint8_t(11));
}

void StorageTests::fileCreateAndWriteThrough() {
    const QString path = _dir.filePath("written.bin");
    const char source[] = "mapped bytes";
    auto file = storage::FileStorage::create(path, sizeof(source), reinterpret_cast<const uint8_t*>(source));
    QVERIFY(file->isValid());
    QCOMPARE(file->size(), uint64_t(sizeof(source)));
    QCOMPARE(std::memcmp(file->data(), source, sizeof(source)), 0);
    QVERIFY(file->mutableData());
    file->mutableData()[0] = 'M';
    auto view = file->createView(6, 7);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(view->data()), 5), QByteArray("bytes"));
    file.reset();
    view.reset();
    QCOMPARE(readFile(path), QByteArray("Mapped bytes", sizeof(source)));
}

void StorageTests::fileCreateWithoutSource() {
    const QString path = _dir.filePath("zeros.bin");
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    auto file = storage::FileStorage::create(path, 1000);
    QCOMPARE(file->size(), uint64_t(1000));
    QCOMPARE(readFile(path), QByteArray(1000, '\0'));
}

void StorageTests::fileCreateFailure() {
    try {
        storage::FileStorage::create(_dir.filePath("no/such/folder/file.bin"), 10);
        QFAIL("creating a file in a missing folder must throw");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString(error.what()), QString("Unable to open file for writing"));
    }
}

void StorageTests::readOnlyFile() {
    QTemporaryDir open;
    QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString path = open.filePath("readonly.bin");
    QVERIFY(writeFile(path, "read only"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    std::shared_ptr<storage::FileStorage> file;
    {
        UnprivilegedFileAccess asNobody;
        file = std::make_shared<storage::FileStorage>(path);
    }
    QVERIFY(file->isValid());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file->data()), int(file->size())), QByteArray("read only"));
    QVERIFY(!file->mutableData());
}

void StorageTests::missingFile() {
    // Neither a missing file nor a folder can be read; a missing file must not be created either.
    for (const QString& path : {_dir.filePath("missing.bin"), _dir.path()}) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Failed to open file " + path));
        storage::FileStorage file(path);
        QVERIFY(!file.isValid());
        QCOMPARE(file.size(), uint64_t(0));
        QVERIFY(!file.data());
        QVERIFY(!file.mutableData());
    }
    QVERIFY(!QFile::exists(_dir.filePath("missing.bin")));
}

void StorageTests::emptyFile() {
    const QString path = _dir.filePath("empty.bin");
    QVERIFY(writeFile(path, QByteArray()));
    auto file = std::make_shared<storage::FileStorage>(path);
    QVERIFY(file->isValid());
    QCOMPARE(file->size(), uint64_t(0));
    QVERIFY(file->createView());
    QVERIFY(!file->createView(1));
}

void StorageTests::unmappableFileHoldsWhatWasRead() {
    // Kernel attribute files cannot be mapped and claim a size their contents do not fill.
    const QString path = "/sys/devices/system/cpu/online";
    const QByteArray contents = readFile(path);
    if (contents.isEmpty() || QFileInfo(path).size() == contents.size()) {
        QSKIP("no kernel attribute file to read here");
    }
    QTest::ignoreMessage(QtDebugMsg, qPrintable("Failed to map file, falling back to memory storage " + path));
    auto file = std::make_shared<storage::FileStorage>(path);
    QVERIFY(file->isValid());
    QCOMPARE(file->size(), uint64_t(contents.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file->copyToMemory()->data()), int(file->size())), contents);
    QVERIFY(!file->createView(uint64_t(contents.size()) + 1));
}

ZORB_TEST_MAIN(StorageTests)
#include "StorageTests.moc"
