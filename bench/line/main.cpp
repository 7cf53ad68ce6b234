// The accuracy of mk64d-sim --line-timing: a probe (8 characters) goes out at each rate, and
// each of the 15 reply characters is read on the far end of the pseudo-terminal by a reader
// that never sleeps. Byte i is due (8 + i + 1) character times plus the 3.5-character silence
// after the request was written; its error is its arrival minus that. The character time is
// measured over each reply (first to last byte) against the rate's. Last, the platform's precise
// timer on the Qt event loop: how late it fires after deadlines of a line's silences, on the
// machine as it is and with the processors kept out of deep idle states, as the simulator keeps
// them while it times a line.
#include "bench/figures.h"
#include "platform/qtprecisetimer.h"
#include "sim/wakelatency.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const unsigned char kProbe[] = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
constexpr int kReplyBytes = 15;

double nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

speed_t speedOf(int rate) {
    switch (rate) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    default:
        return B115200;
    }
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(std::ceil(share * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

struct Result {
    std::vector<double> errorsUs;   // arrival minus due, every byte
    std::vector<double> charTimeUs; // per reply: (last - first) / 14
    int incomplete = 0;
};

Result measure(int rate, int rounds) {
    Result result;
    QTemporaryDir dir;
    const QString link = dir.path() + "/line";
    QProcess sim;
    sim.start(MK64D_SIM_PATH,
              {"--line-timing", "--delay", "0", "--baud", QString::number(rate), "--link", link});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "mk64d-sim did not start\n");
        return result;
    }
    const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, speedOf(rate));
    tcsetattr(fd, TCSANOW, &t);

    const double charUs = 10 * 1e6 / rate;
    const double silenceUs = rate > 19200 ? 1750 : 3.5 * charUs;
    for (int round = 0; round < rounds; ++round) {
        const double sent = nowUs();
        if (::write(fd, kProbe, sizeof kProbe) != ssize_t(sizeof kProbe))
            break;
        std::vector<double> at;
        const double giveUp = sent + 1e6;
        while (int(at.size()) < kReplyBytes && nowUs() < giveUp) {
            unsigned char chunk[64];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            const double when = nowUs();
            for (ssize_t i = 0; i < n; ++i)
                at.push_back(when);
        }
        if (int(at.size()) != kReplyBytes) {
            ++result.incomplete;
            continue;
        }
        for (int i = 0; i < kReplyBytes; ++i)
            result.errorsUs.push_back(at[std::size_t(i)] - sent -
                                      ((8 + i + 1) * charUs + silenceUs));
        result.charTimeUs.push_back((at.back() - at.front()) / (kReplyBytes - 1));
        // The line rests a silence before the next request, as a master keeps it.
        const double next = nowUs() + silenceUs;
        while (nowUs() < next) {
        }
    }
    ::close(fd);
    sim.terminate();
    sim.waitForFinished(5000);
    return result;
}

// Lateness in µs of `rounds` expiries of a precise timer armed `inUs` ahead on the event loop.
std::vector<double> timerLateness(int inUs, int rounds) {
    QtPreciseTimers timers;
    auto timer = timers.createPreciseTimer();
    std::vector<double> late;
    QEventLoop loop;
    QObject::connect(timer.get(), &PreciseTimer::expired, [&] {
        late.push_back(double(timers.nowUs() - timer->deadlineUs()));
        if (int(late.size()) < rounds)
            timer->startAt(timers.nowUs() + inUs);
        else
            loop.quit();
    });
    timer->startAt(timers.nowUs() + inUs);
    loop.exec();
    return late;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int rounds = 300;
    const QStringList args = app.arguments();
    if (const auto at = args.indexOf("--rounds"); at > 0 && at + 1 < args.size())
        rounds = args[at + 1].toInt();
    // The line's timing depends on what else the machine runs.
    QFile loadavg("/proc/loadavg");
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load_average_start: %s", loadavg.readLine().constData());
    std::printf("line_goal_error_at_115200: 50 us\n");
    int failed = 0;
    for (const int rate : {9600, 19200, 115200}) {
        const Result r = measure(rate, rate == 9600 ? rounds / 3 : rounds);
        if (r.errorsUs.empty()) {
            ++failed;
            continue;
        }
        const double charUs = 10 * 1e6 / rate;
        std::vector<double> absolute;
        for (const double e : r.errorsUs)
            absolute.push_back(std::abs(e));
        std::printf("line_%d_char_time_due: %.2f us\n", rate, charUs);
        std::printf("line_%d_char_time_measured_median: %.2f us\n", rate, median(r.charTimeUs));
        std::printf("line_%d_char_time_measured_vs_due: %.4f\n", rate,
                    median(r.charTimeUs) / charUs);
        std::printf("line_%d_byte_error_median: %.1f us\n", rate, median(r.errorsUs));
        std::printf("line_%d_byte_error_min: %.1f us\n", rate,
                    *std::min_element(r.errorsUs.begin(), r.errorsUs.end()));
        std::printf("line_%d_byte_error_abs_p99: %.1f us\n", rate, percentile(absolute, 0.99));
        std::printf("line_%d_byte_error_abs_max: %.1f us\n", rate,
                    *std::max_element(absolute.begin(), absolute.end()));
        std::printf("line_%d_bytes_within_50us: %.2f %%\n", rate,
                    100.0 *
                        double(std::count_if(absolute.begin(), absolute.end(),
                                             [](double e) { return e <= 50; })) /
                        double(absolute.size()));
        std::printf("line_%d_bytes: %zu\n", rate, r.errorsUs.size());
        if (r.incomplete)
            std::printf("line_%d_incomplete_replies: %d\n", rate, r.incomplete);
    }
    // The silences at 115200, 19200 and 9600 bit/s.
    std::printf("precise_timer_goal_late_below: 300 us\n");
    const auto timerFigures = [](const char* prefix) {
        for (const int us : {1750, 1823, 3646}) {
            const auto late = timerLateness(us, 500);
            std::printf("%s_%dus_late_median: %.1f us\n", prefix, us, median(late));
            std::printf("%s_%dus_late_p99: %.1f us\n", prefix, us, percentile(late, 0.99));
            std::printf("%s_%dus_late_max: %.1f us\n", prefix, us,
                        *std::max_element(late.begin(), late.end()));
            std::printf(
                "%s_%dus_early_count: %ld\n", prefix, us,
                long(std::count_if(late.begin(), late.end(), [](double l) { return l < 0; })));
        }
    };
    timerFigures("precise_timer");
    WakeLatencyHold hold;
    if (const auto why = hold.hold())
        std::printf("precise_timer_held: no (%s)\n", why->c_str());
    else
        timerFigures("precise_timer_held");
    return failed ? 1 : 0;
}
