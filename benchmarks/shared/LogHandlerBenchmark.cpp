// Lines per second through the log handler's formatting and console output, from many threads.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include <LogHandler.h>

namespace {
void printMessage(benchmark::State& state) {
    const QMessageLogContext context("LogHandlerBenchmark.cpp", 1, "printMessage", "zorb.bench");
    const QString base = QStringLiteral("thread %1 says something of ordinary length, number %2");
    long count = 0;
    for (auto _ : state) {
        // Every line differs, so none is folded into a repeat count.
        benchmark::DoNotOptimize(
            LogHandler::instance().printMessage(QtDebugMsg, context, base.arg(state.thread_index()).arg(++count)));
    }
    state.SetItemsProcessed(state.iterations());
}

void printRepeatedMessage(benchmark::State& state) {
    const QMessageLogContext context("LogHandlerBenchmark.cpp", 1, "printMessage", "zorb.bench");
    const QString line = QStringLiteral("the same line again and again");
    for (auto _ : state) {
        benchmark::DoNotOptimize(LogHandler::instance().printMessage(QtDebugMsg, context, line));
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(printMessage)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(printRepeatedMessage)->Threads(1)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The handler's console lines go to /dev/null; the figures go to stderr.
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
