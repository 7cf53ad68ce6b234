// Frame delivery on a real pseudo-terminal and the real event loop: the other end writes frames
// at line pace, the channel raises OnComm by its silence rule, which must come more than
// 100 ms and at most 180 ms after the frame's last byte; then the CPU use of the idle open
// channel. Prints `name: value unit` lines.

#include "bench/figures.h"
#include "platform/qtclock.h"
#include "platform/qttimer.h"
#include "serial/backend/portmap.h"
#include "serial/backend/qtseriallibrary.h"
#include "serial/ccomm.h"
#include "support/linepacewriter.h"
#include "support/pseudoterminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// This edge is exclusive and the upper one inclusive: a delay of exactly 100.0 ms falls outside
// the window, one of exactly 180.0 ms inside.
constexpr double WindowLowMs = 100.0;  // a frame is complete after more than 100 ms of silence
constexpr double WindowHighMs = 180.0; // and is delivered at most 180 ms after its last byte
constexpr double IdleCpuGoalPercent = 0.5;
constexpr int FrameBoundMs = 2000; // a frame not delivered by then counts as missed

// The value below which `share` of the samples lie (nearest rank); 0 for none.
double percentile(std::vector<double> values, double share) {
    // Without this return the clamp below would get an upper bound of 0 under its lower bound of
    // 1, and the index would point into an empty vector.
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Ranks count from 1. With 200 samples a share of 0.99 gives rank 198, so index 197, while
    // 0.999 gives 199.8, rounded up to 200, which is the maximum. The clamp keeps a share of 0 at
    // the first sample.
    const auto rank = static_cast<std::size_t>(std::ceil(share * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Resident memory of this process in MiB.
double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages, hence the page size: 2560 pages of 4096
    // bytes are 10 MiB. A failed read gives 0, as does a file that cannot be opened.
    return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0)
                             : 0.0;
}

double cpuSeconds() {
    rusage usage{};
    // RUSAGE_SELF covers all threads of the process. User and system time are added, so the
    // kernel's work for polling the port counts too.
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void print(QTextStream& out, const char* name, double value, const char* unit, int decimals = 1) {
    out << name << ": " << QString::number(value, 'f', decimals) << ' ' << unit << '\n';
    // Flushed at once, so a figure is already out when the next measurement starts.
    out.flush();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Frame delivery delay and idle CPU use of the serial channel on a pty."));
    parser.addHelpOption();
    const QCommandLineOption framesOption(QStringLiteral("frames"),
                                          QStringLiteral("Frames to deliver (default 200)."),
                                          QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"),
                                        QStringLiteral("Idle time to measure (default 10)."),
                                        QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption floodOption(
        QStringLiteral("flood-seconds"),
        QStringLiteral("A peer flooding as fast as it can for S seconds (default 0: none)."),
        QStringLiteral("S"), QStringLiteral("0"));
    parser.addOption(framesOption);
    parser.addOption(idleOption);
    parser.addOption(floodOption);
    // Ends the program itself on --help or an unknown option. Text that is not a number converts
    // to 0 below, and negatives are raised to 0, so either one skips its phase.
    parser.process(app);
    const double floodSeconds = std::max(0.0, parser.value(floodOption).toDouble());
    const int frames = std::max(0, parser.value(framesOption).toInt());
    const double idleSeconds = std::max(0.0, parser.value(idleOption).toDouble());

    QTextStream out(stdout);
    QTextStream err(stderr);
    PseudoTerminal pty;
    if (!pty.isValid()) {
        err << "no pseudo-terminal\n";
        return 1;
    }
    // The map holds just the pseudo-terminal's path, which is why port number 1 is used both to
    // open the channel and to ask for its dropped bytes.
    QtSerialLibrary library(PortMap({pty.devicePath()}));
    QtClock clock;
    QtTimer pollTimer;
    QtTimerFactory timers;
    // Declared after the library, clock and timers it is given, so it is destroyed before them.
    cComm comm(library, clock, timers);
    comm.InitObject(&pollTimer);
    if (comm.OpenComm(1, 9600, 0, 0) != OpenResult::Open) {
        err << "cannot open " << pty.devicePath() << '\n';
        return 1;
    }

    // Five holding registers as the module answers them: 15 bytes with the CRC.
    const QByteArray frame = QByteArray::fromHex("01030a00fd00f8012d1a2b0003b3c1");
    LinePaceWriter writer(pty);
    std::vector<double> delays;
    int missed = 0, split = 0, wrongBytes = 0, inWindow = 0;

    for (int i = 0; i < frames; ++i) {
        QEventLoop loop;
        QByteArray received;
        bool delivered = false;
        // The handler captures this iteration's locals by reference, so it has to be disconnected
        // before they go out of scope.
        const auto connection = QObject::connect(&comm, &cComm::OnComm, [&] {
            const auto bytes = comm.GetData();
            received.append(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size()));
            // An event raised while the writer is still sending cannot be the whole frame. Its
            // bytes stay in `received`, so the later event completes the comparison, and no delay
            // is recorded for the part.
            if (writer.busy()) {
                ++split; // part of the frame came as an event of its own
                return;
            }
            // Both times come from the writer's own clock, so they can be subtracted directly.
            const double delayMs = (LinePaceWriter::nowNs() - writer.lastByteAtNs()) / 1e6;
            delays.push_back(delayMs);
            if (delayMs > WindowLowMs && delayMs <= WindowHighMs)
                ++inWindow;
            delivered = true;
            loop.quit();
        });
        // Start the frames at varying phases of the 50 ms poll.
        const int gapMs = 20 + (i * 37) % 50;
        // The gap runs from 20 to 69 ms: frames 0, 1 and 2 wait 20, 57 and 44 ms. As 37 and 50
        // share no factor, any 50 consecutive frames use every whole-millisecond phase once.
        QTimer::singleShot(gapMs, Qt::PreciseTimer, &writer, [&] { writer.send(frame); });
        // Counted from the planned start of sending, so each frame gets the same 2000 ms whatever
        // its gap. The loop is the timer's context object: once it is destroyed, a leftover bound
        // cannot end a later frame's wait.
        QTimer::singleShot(gapMs + FrameBoundMs, Qt::PreciseTimer, &loop, [&] { loop.quit(); });
        loop.exec();
        QObject::disconnect(connection);
        if (!delivered) {
            ++missed;
            // Let a late frame land before the next one starts.
            QEventLoop settle;
            QTimer::singleShot(WindowHighMs, Qt::PreciseTimer, &settle, [&] { settle.quit(); });
            settle.exec();
            // The handler is already disconnected, so late bytes are fetched here and dropped,
            // which keeps them out of the next frame's comparison.
            comm.GetData();
        }
        // A missed frame that brought no bytes differs from `frame` as well, so one frame can
        // count both as missed and as wrong.
        if (received != frame || writer.failed())
            ++wrongBytes;
    }

    out << "delivery_frames: " << frames << " frames\n";
    if (!delays.empty()) {
        print(out, "delivery_delay_min", *std::min_element(delays.begin(), delays.end()), "ms");
        print(out, "delivery_delay_median", median(delays), "ms");
        print(out, "delivery_delay_p99", percentile(delays, 0.99), "ms");
        print(out, "delivery_delay_p99_9", percentile(delays, 0.999), "ms");
        print(out, "delivery_delay_max", *std::max_element(delays.begin(), delays.end()), "ms");
        print(out, "delivery_delay_max_vs_bound",
              *std::max_element(delays.begin(), delays.end()) / WindowHighMs, "ratio", 3);
    }
    // With zero frames the share is 0 rather than a division by zero.
    const double share = frames ? 100.0 * inWindow / frames : 0.0;
    print(out, "delivery_in_window_100_180ms", share, "%", 2);
    // Missed frames are included, since they never raise `inWindow`.
    out << "delivery_outside_window: " << (frames - inWindow) << " frames\n";
    print(out, "delivery_in_window_goal", 100.0, "%");
    print(out, "delivery_in_window_vs_goal", share / 100.0, "ratio", 3);
    out << "delivery_missed: " << missed << " frames\n";
    out << "delivery_split: " << split << " events\n";
    out << "delivery_wrong_bytes: " << wrongBytes << " frames\n";
    out.flush();

    // Stays 0 when no flood is asked for, so a skipped phase cannot change the exit status.
    int floodFailed = 0;
    if (floodSeconds > 0) {
        // The peer writes as fast as the pseudo-terminal takes it; then, once the console has
        // been handed what the queues kept, one frame at line pace must come through whole.
        const double rssBefore = residentMiB();
        QByteArray noise(4096, '\0');
        // 31 is odd, so the pattern runs through all 256 byte values before it repeats.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>(i * 31);
        QByteArray lastDelivery;
        int deliveries = 0;
        const auto connection = QObject::connect(&comm, &cComm::OnComm, [&] {
            const auto bytes = comm.GetData();
            // Replaced at each event, not appended to: the wait for the frame below succeeds only
            // when one delivery holds exactly that frame, with no flood bytes around it.
            lastDelivery = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size()));
            ++deliveries;
        });
        qint64 written = 0;
        double rssPeak = rssBefore;
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < floodSeconds * 1000) {
            const ssize_t n =
                ::write(pty.masterFd(), noise.constData(), static_cast<size_t>(noise.size()));
            // A write that fails or takes nothing adds nothing, and the loop goes on to process
            // events.
            if (n > 0)
                written += n;
            // The channel lives on this same thread, so it can read the flood only when events are
            // processed between writes.
            QCoreApplication::processEvents();
            // True when this write crossed a MiB boundary, so memory is sampled about once per MiB
            // instead of at each write. From 1,048,000 a write of 4096 gives 1,052,096, whose low
            // 20 bits are 3520, less than 4096. A failed write has n = -1 and never samples.
            if ((written & 0xFFFFF) < n)
                rssPeak = std::max(rssPeak, residentMiB());
        }
        rssPeak = std::max(rssPeak, residentMiB());
        QElapsedTimer since;
        // Started once for both waits: their bounds of 5000 and 7000 ms, and both printed times,
        // count from the end of the flood. If the first wait uses all 5000 ms, about 2000 remain
        // for the frame.
        since.start();
        const auto waitFor = [&](const std::function<bool()>& done, int boundMs) {
            while (!done() && since.elapsed() < boundMs)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            // Asked once more after the loop, so a condition met by the last events processed
            // still counts when the bound has passed.
            return done();
        };
        const bool floodShown = waitFor([&] { return deliveries > 0; }, 5000);
        const double shownMs = static_cast<double>(since.elapsed());
        writer.send(frame);
        const bool heard = waitFor([&] { return lastDelivery == frame; }, 7000);
        const double heardMs = static_cast<double>(since.elapsed());
        QObject::disconnect(connection);
        const double rssAfter = residentMiB();
        floodFailed = (!floodShown || !heard) ? 1 : 0;

        print(out, "flood_seconds", floodSeconds, "s");
        print(out, "flood_written", written / 1e6, "MB", 2);
        out << "flood_dropped_by_queue: " << library.droppedBytes(1) << " bytes\n";
        print(out, "flood_shown_after", shownMs, "ms");
        // -1 marks a frame that was not heard, and the ratio of 99 below keeps that case from
        // looking like a good result.
        print(out, "flood_next_frame_heard_after", heard ? heardMs : -1.0, "ms");
        print(out, "flood_next_frame_goal_below", 2000.0, "ms");
        print(out, "flood_next_frame_vs_goal", heard ? heardMs / 2000.0 : 99.0, "ratio", 3);
        print(out, "flood_rss_growth_peak", rssPeak - rssBefore, "MiB", 2);
        print(out, "flood_rss_growth_after", rssAfter - rssBefore, "MiB", 2);
        print(out, "flood_rss_growth_goal_below", 5.0, "MiB");
        // Judged by the peak during the flood, not by what remains afterwards.
        print(out, "flood_rss_growth_vs_goal", (rssPeak - rssBefore) / 5.0, "ratio", 3);
    }

    if (idleSeconds > 0) {
        // The channel stays open and polls every 50 ms; nothing arrives.
        QEventLoop idle;
        QElapsedTimer wall;
        const double cpuBefore = cpuSeconds();
        wall.start();
        QTimer::singleShot(static_cast<int>(idleSeconds * 1000), Qt::PreciseTimer, &idle,
                           [&] { idle.quit(); });
        idle.exec();
        // CPU seconds over wall seconds: 0.02 s of CPU in 10 s is 0.2 % of a core, or 0.4 of the
        // goal. The measured wall time is used because the timer may fire later than asked.
        const double cpuPercent = 100.0 * (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
        print(out, "idle_cpu_seconds", wall.nsecsElapsed() / 1e9, "s");
        print(out, "idle_cpu", cpuPercent, "% of a core", 3);
        print(out, "idle_cpu_goal_below", IdleCpuGoalPercent, "% of a core", 3);
        print(out, "idle_cpu_vs_goal", cpuPercent / IdleCpuGoalPercent, "ratio", 3);
    }
    comm.CloseComm();
    // 1 is returned above for a failed setup, 2 here for lost or damaged frames or a failed flood.
    // Delays outside the window, split events, memory growth and idle CPU are only printed and do
    // not affect the status.
    return (missed || wrongBytes || floodFailed) ? 2 : 0;
}
