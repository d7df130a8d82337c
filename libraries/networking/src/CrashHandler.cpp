// Crash reporting: settings, annotations attached to every report, and the in-process reporter
// that writes a text report (signal, backtrace, annotations) into the report folder. Nothing is
// ever uploaded.

#include "CrashHandler.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <map>
#include <thread>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

#include "FingerprintUtils.h"

Q_LOGGING_CATEGORY(crash_handler, "vantre.crash_handler")

// Build-time values of a deployment; the reporter never uploads, so these only label the reports.
#ifndef VANTRE_CRASH_REPORT_URL
#define VANTRE_CRASH_REPORT_URL "https://crash-reports.vantre.net/api/1/minidump/?sentry_key=unset"
#endif
#ifndef VANTRE_CRASH_REPORT_TOKEN
#define VANTRE_CRASH_REPORT_TOKEN "0.0.0_linux_0000000000000000000000000000000000000000"
#endif
#ifndef VANTRE_BUILD_NUMBER
#define VANTRE_BUILD_NUMBER "0"
#endif
#ifndef VANTRE_BUILD_TYPE
#define VANTRE_BUILD_TYPE "dev"
#endif

namespace {

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr long CRASH_LOCK_WAIT_MSECS = 5000;
constexpr int MONITOR_INTERVAL_MSECS = 60000;
const char DATABASE_FOLDER[] = "crashpad-db";
const char PENDING_FOLDER[] = "pending";
const char SETTINGS_FILE[] = "settings.json";

struct AnnotationEntry {
    char key[CrashHandler::ANNOTATION_FIELD_BYTES];
    char value[CrashHandler::ANNOTATION_FIELD_BYTES];
};
static_assert(sizeof(AnnotationEntry) * CrashHandler::ANNOTATION_ENTRIES == 32768, "the dictionary is 32 KiB");

// Process-wide state the signal handler reads: set up once before the handlers go in.
AnnotationEntry* annotationDictionary = nullptr;
std::atomic<int> annotationSpinLock{0};
char reportPath[4096];
char handlerAnnotations[4096];
bool reporterInstalled = false;
std::terminate_handler previousTerminate = nullptr;
char alternateStack[64 * 1024];

long monotonicMsecs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// waitMsecs < 0 waits for as long as it takes.
bool lockAnnotations(long waitMsecs) {
    const long start = waitMsecs >= 0 ? monotonicMsecs() : 0;
    int expected = 0;
    while (!annotationSpinLock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        if (waitMsecs >= 0 && monotonicMsecs() - start > waitMsecs) {
            return false;
        }
        sched_yield();
    }
    return true;
}

void unlockAnnotations() {
    annotationSpinLock.store(0, std::memory_order_release);
}

// Caller holds the lock.
void storeAnnotation(const std::string& key, const std::string& value) {
    if (key.empty()) {
        return;
    }
    if (!annotationDictionary) {
        annotationDictionary =
            static_cast<AnnotationEntry*>(calloc(CrashHandler::ANNOTATION_ENTRIES, sizeof(AnnotationEntry)));
    }
    const std::string storedKey = key.substr(0, CrashHandler::ANNOTATION_FIELD_BYTES - 1);
    AnnotationEntry* slot = nullptr;
    for (int i = 0; i < CrashHandler::ANNOTATION_ENTRIES; ++i) {
        AnnotationEntry& entry = annotationDictionary[i];
        if (storedKey == entry.key) {
            slot = &entry;
            break;
        }
        if (!slot && entry.key[0] == '\0') {
            slot = &entry;
        }
    }
    if (!slot) {
        return;
    }
    memset(slot, 0, sizeof(*slot));
    memcpy(slot->key, storedKey.data(), storedKey.size());
    const size_t length = std::min(value.size(), size_t(CrashHandler::ANNOTATION_FIELD_BYTES - 1));
    memcpy(slot->value, value.data(), length);
}

// Everything below runs inside a signal handler: plain writes, no allocation, no locks beyond the
// bounded spin.
void writeText(int fd, const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= size_t(written);
    }
}

void writeNumber(int fd, unsigned long value, int base) {
    char digits[32];
    int position = sizeof(digits) - 1;
    digits[position] = '\0';
    do {
        digits[--position] = "0123456789abcdef"[value % unsigned(base)];
        value /= unsigned(base);
    } while (value != 0 && position > 0);
    if (base == 16) {
        writeText(fd, "0x");
    }
    writeText(fd, digits + position);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "unknown";
    }
}

void writeReport(int signal, siginfo_t* info) {
    const int fd = open(reportPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    writeText(fd, "signal: ");
    writeNumber(fd, unsigned(signal), 10);
    writeText(fd, " (");
    writeText(fd, signalName(signal));
    writeText(fd, ")\naddress: ");
    writeNumber(fd, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
    writeText(fd, "\nbacktrace:\n");

    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
        for (int frame = 0; frame < 128 && unw_step(&cursor) > 0; ++frame) {
            unw_word_t pc = 0;
            unw_word_t offset = 0;
            char name[256];
            unw_get_reg(&cursor, UNW_REG_IP, &pc);
            writeText(fd, "#");
            writeNumber(fd, unsigned(frame), 10);
            writeText(fd, " ");
            writeNumber(fd, pc, 16);
            if (unw_get_proc_name(&cursor, name, sizeof(name), &offset) == 0) {
                writeText(fd, " ");
                writeText(fd, name);
                writeText(fd, "+");
                writeNumber(fd, offset, 16);
            }
            writeText(fd, "\n");
        }
    }

    writeText(fd, "annotations:\n");
    writeText(fd, handlerAnnotations);
    if (lockAnnotations(CRASH_LOCK_WAIT_MSECS)) {
        for (int i = 0; annotationDictionary && i < CrashHandler::ANNOTATION_ENTRIES; ++i) {
            if (annotationDictionary[i].key[0] != '\0') {
                writeText(fd, annotationDictionary[i].key);
                writeText(fd, "=");
                writeText(fd, annotationDictionary[i].value);
                writeText(fd, "\n");
            }
        }
        unlockAnnotations();
    }
    fsync(fd);
    close(fd);
}

void crashSignalHandler(int signal, siginfo_t* info, void*) {
    static std::atomic<bool> reporting{false};
    if (!reporting.exchange(true)) {
        writeReport(signal, info);
    }
    // The handler was reset on entry: raising again ends the process as the signal would have.
    raise(signal);
}

void installSignalHandlers() {
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = crashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : CRASH_SIGNALS) {
        sigaction(signal, &action, nullptr);
    }
}

std::string demangled(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : type.name();
    free(name);
    return result;
}

// The thrown type's bases, nearest first.
void collectBases(const std::type_info* type, std::vector<std::string>& names) {
    if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(type)) {
        names.push_back(demangled(*single->__base_type));
        collectBases(single->__base_type, names);
    } else if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const abi::__class_type_info* base = multiple->__base_info[i].__base_type;
            names.push_back(demangled(*base));
            collectBases(base, names);
        }
    }
}

[[noreturn]] void recordThrownTypes() {
    if (const std::type_info* thrown = abi::__cxa_current_exception_type()) {
        if (lockAnnotations(CRASH_LOCK_WAIT_MSECS)) {
            std::vector<std::string> bases;
            collectBases(thrown, bases);
            std::string like;
            for (const std::string& base : bases) {
                like += (like.empty() ? "" : ", ") + base;
            }
            storeAnnotation("thrownObject", demangled(*thrown));
            if (!like.empty()) {
                storeAnnotation("thrownObjectLike", like);
            }
            unlockAnnotations();
        }
    }
    if (previousTerminate) {
        previousTerminate();
    }
    abort();
}

bool makeReportFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool writeDatabaseSettings(bool uploadsEnabled) {
    QSaveFile file(QDir(CrashHandler::databasePath()).filePath(SETTINGS_FILE));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(QJsonObject{{"uploadsEnabled", uploadsEnabled}}).toJson(QJsonDocument::Compact));
    return file.commit();
}

std::string replaceCommas(std::string value) {
    for (char& character : value) {
        if (character == ',') {
            character = ';';
        }
    }
    return value;
}

} // namespace

CrashHandler& CrashHandler::getInstance() {
    static CrashHandler sharedInstance;
    return sharedInstance;
}

QString CrashHandler::databasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/" + DATABASE_FOLDER;
}

QStringList CrashHandler::pendingReports() {
    const QDir pending(QDir(databasePath()).filePath(PENDING_FOLDER));
    QStringList reports;
    for (const QString& name : pending.entryList({"*.txt"}, QDir::Files, QDir::Name)) {
        reports << pending.filePath(name);
    }
    return reports;
}

std::string CrashHandler::annotationValue(const std::string& key) {
    std::string value;
    lockAnnotations(-1);
    for (int i = 0; annotationDictionary && i < ANNOTATION_ENTRIES; ++i) {
        if (key == annotationDictionary[i].key) {
            value = annotationDictionary[i].value;
        }
    }
    unlockAnnotations();
    return value;
}

void CrashHandler::setPath(const QString& path) {
    if (_started) {
        qCWarning(crash_handler) << "Crash handler already started, too late to set the path.";
    }
    const QFileInfo info(path);
    _path = info.isFile() ? info.absolutePath() : path;
}

void CrashHandler::setUrl(const QString& url) {
    if (!_started || url == _url) {
        _url = url;
        return;
    }
    // The address may carry the service's key: it stays out of the log.
    qCWarning(crash_handler) << "Setting crash reporting URL after the crash handler is already running has no effect";
}

void CrashHandler::setToken(const QString& token) {
    if (!_started || token == _token) {
        _token = token;
        return;
    }
    qCWarning(crash_handler).noquote() << "Setting crash reporting token to " + token +
                                              " after the crash handler is already running has no effect";
}

void CrashHandler::setAnnotation(std::string key, const char* value) {
    setAnnotation(std::move(key), std::string(value ? value : ""));
}

void CrashHandler::setAnnotation(std::string key, QString value) {
    setAnnotation(std::move(key), value.toStdString());
}

void CrashHandler::setAnnotation(std::string key, std::string value) {
    if (!_started) {
        QMutexLocker locker(&_pendingAnnotationsLock);
        if (!_started) {
            _pendingAnnotations[key] = value;
            return;
        }
    }
    lockAnnotations(-1);
    storeAnnotation(key, replaceCommas(value));
    unlockAnnotations();
}

bool CrashHandler::start() {
    if (_started) {
        return false;
    }
    const std::string url = (_url.isEmpty() ? QString(VANTRE_CRASH_REPORT_URL) : _url).toStdString();
    const std::string token = (_token.isEmpty() ? QString(VANTRE_CRASH_REPORT_TOKEN) : _token).toStdString();
    auto fail = [] {
        qCWarning(crash_handler) << "Crash handler failed to start";
        return false;
    };
    if (url.empty() || token.empty()) {
        qCCritical(crash_handler) << "Backtrace URL or token not set, crash handler disabled.";
        return fail();
    }

    const std::map<std::string, std::string> annotations{
        {"sentry[release]", token},
        {"sentry[contexts][app][app_version]", QCoreApplication::applicationVersion().toStdString()},
        {"sentry[contexts][app][app_build]", VANTRE_BUILD_NUMBER},
        {"build_type", VANTRE_BUILD_TYPE},
        {"machine_fingerprint", FingerprintUtils::getMachineFingerprint().toString(QUuid::WithoutBraces).toStdString()},
    };

    const QString database = databasePath();
    qCDebug(crash_handler) << "Locating own directory by argv[0]";
    qCDebug(crash_handler) << "Opening crashpad database" << database;
    const QString pending = QDir(database).filePath(PENDING_FOLDER);
    if (!makeReportFolder(database) || !makeReportFolder(pending) || !writeDatabaseSettings(_enabled)) {
        qCCritical(crash_handler) << "Failed to open crashpad database" << database;
        return fail();
    }

    // Fixed now, so the signal handler needs nothing that allocates.
    const QByteArray report =
        QDir(pending).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".txt").toLocal8Bit();
    std::string formatted;
    for (const auto& annotation : annotations) {
        formatted += annotation.first + "=" + annotation.second + "\n";
    }
    if (size_t(report.size()) >= sizeof(reportPath) || formatted.size() >= sizeof(handlerAnnotations)) {
        qCCritical(crash_handler) << "Failed to start crashpad handler";
        return fail();
    }
    memcpy(reportPath, report.constData(), size_t(report.size()) + 1);
    memcpy(handlerAnnotations, formatted.c_str(), formatted.size() + 1);
    lockAnnotations(-1);
    if (!annotationDictionary) {
        annotationDictionary = static_cast<AnnotationEntry*>(calloc(ANNOTATION_ENTRIES, sizeof(AnnotationEntry)));
    }
    unlockAnnotations();

    installSignalHandlers();
    previousTerminate = std::set_terminate(recordThrownTypes);
    reporterInstalled = true;
    qCInfo(crash_handler) << "Crashpad initialized";

    int forwarded = 0;
    {
        QMutexLocker locker(&_pendingAnnotationsLock);
        _started = true;
        lockAnnotations(-1);
        for (const auto& annotation : _pendingAnnotations) {
            storeAnnotation(annotation.first, replaceCommas(annotation.second));
        }
        unlockAnnotations();
        forwarded = int(_pendingAnnotations.size());
        _pendingAnnotations.clear();
    }
    qCInfo(crash_handler) << "Crash handler started";
    qCDebug(crash_handler) << "Forwarded" << forwarded << "annotations";
    return true;
}

void CrashHandler::setEnabled(bool enabled) {
    start();
    if (enabled == _enabled) {
        return;
    }
    _enabled = enabled;
    if (!_started || !writeDatabaseSettings(enabled)) {
        qCCritical(crash_handler) << "Can't set to enabled, crash handler not initialized!";
    } else {
        if (enabled) {
            qCDebug(crash_handler) << "Removing any pending crash reports";
            for (const QString& report : pendingReports()) {
                if (report.toLocal8Bit() == reportPath) {
                    continue;
                }
                if (QFile::remove(report)) {
                    qCDebug(crash_handler) << "Deleted crash report" << QFileInfo(report).completeBaseName();
                }
            }
        }
        qCInfo(crash_handler).noquote() << QString("Crashpad uploads ") + (enabled ? "enabled" : "disabled");
    }
    emit enabledChanged(enabled);
}

void CrashHandler::reinstallHandlers() {
    if (!reporterInstalled) {
        return;
    }
    for (int signal : CRASH_SIGNALS) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_sigaction != crashSignalHandler) {
            qCWarning(crash_handler).noquote()
                << QString("Restored unhandled exception filter (which had been changed to %1)")
                       .arg(quintptr(reinterpret_cast<void*>(current.sa_handler)), 16, 16, QChar('0'));
            installSignalHandlers();
            return;
        }
    }
}

void CrashHandler::startMonitor(QCoreApplication* app) {
    reinstallHandlers();
    if (!_monitorTimer) {
        _monitorTimer = new QTimer();
        _monitorTimer->moveToThread(app->thread());
        connect(
            _monitorTimer, &QTimer::timeout, _monitorTimer, [this] { reinstallHandlers(); }, Qt::DirectConnection);
    }
    QMetaObject::invokeMethod(_monitorTimer, [timer = _monitorTimer] { timer->start(MONITOR_INTERVAL_MSECS); });
}
