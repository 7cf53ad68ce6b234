// A long run in virtual time: 100,000 read requests through the channel and the reply path
// (frame test, matching, decoding) against a simulated module whose values move with every
// request. Every reply must arrive whole, answer its read and be decoded; the heap must not
// grow once the run has settled, and LeakSanitizer checks the end of the process.
#include "device/framesplit.h"
#include "device/replydecoder.h"
#include "device/replymatch.h"
#include "device/requestcatalogue.h"
#include "device/valuetext.h"
#include "modbus/framecodec.h"
#include "serial/ccomm.h"
#include "sim/simseriallibrary.h"
#include "support/virtualclock.h"

#include <QTest>

#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes the program holds (its public interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define SOAK_HEAP_BYTES() __sanitizer_get_current_allocated_bytes()
#else
#include <malloc.h>
#define SOAK_HEAP_BYTES() mallinfo2().uordblks
#endif

namespace {

constexpr int kRequests = 100000;
constexpr int kSettled = 1000; // the heap is measured from here on
constexpr int kReplyWaitMs = 300;

// The read buttons of the catalogue, in catalogue order.
std::vector<const RequestEntry*> readRequests() {
    std::vector<const RequestEntry*> reads;
    for (const RequestEntry& entry : requestCatalogue())
        if (entry.function == 0x03)
            reads.push_back(&entry);
    return reads;
}

// Channel, reply timer and module, wired as the main window wires them.
struct Line {
    VirtualClock clock;
    SimSerialLibrary lib{clock};
    SimModule& module = lib.attachModule(1);
    std::unique_ptr<Timer> pollTimer = clock.createTimer();
    std::unique_ptr<Timer> replyTimer = clock.createTimer();
    cComm comm{lib, clock, clock};
    bool replyDue = false;

    Line() {
        comm.InitObject(pollTimer.get());
        replyTimer->setInterval(kReplyWaitMs);
        QObject::connect(&comm, &cComm::OnComm, [this] {
            replyTimer->stop();
            replyTimer->start();
        });
        QObject::connect(replyTimer.get(), &Timer::tick, [this] {
            replyTimer->stop();
            replyDue = true;
        });
    }
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void hundredThousandRequests();
};

void TestSoak::hundredThousandRequests() {
    Line line;
    QCOMPARE(line.comm.OpenComm(1, 9600, 0, 0), OpenResult::Open);
    const auto reads = readRequests();
    QCOMPARE(reads.size(), std::size_t(15));
    const RequestInputs inputs{.Slaveaddr = std::string(1, '1')};

    float decodedValue = 0;
    std::size_t settledHeap = 0;
    std::int64_t lastReplyMs = 0;
    for (int i = 0; i < kRequests; ++i) {
        if (i == kSettled)
            settledHeap = SOAK_HEAP_BYTES();
        if (i % 1000 == 0)
            line.lib.clearLine();
        // Values that move, so that a stale or misplaced decode shows.
        const auto tenths = static_cast<std::int16_t>(i % 4001 - 2000);
        line.module.setTempCh1(tenths);
        line.module.setTempCh2(static_cast<std::int16_t>(-tenths));
        line.module.setBoardTemp(static_cast<std::int16_t>(tenths / 2));
        line.module.setRandomId(static_cast<std::uint16_t>(i));

        const RequestEntry& entry = *reads[static_cast<std::size_t>(i) % reads.size()];
        const auto text = composeRequest(entry, inputs);
        const auto request = completeRequest(std::get<std::string>(text));
        const auto read = outstandingRead(*request);
        line.comm.SendData(*request);

        int ticks = 0;
        while (!line.replyDue && ++ticks < 100)
            line.clock.advanceToNextTick();
        if (!line.replyDue)
            QFAIL(qPrintable(QString("request %1 (%2): no reply")
                                 .arg(i)
                                 .arg(QString::fromUtf8(entry.control.data(),
                                                        qsizetype(entry.control.size())))));
        line.replyDue = false;

        const ByteFrame reply = line.comm.GetData();
        const auto& sent = line.lib.line().back();
        if (line.comm.DataLen() != 0 || sent.fromMaster || reply != sent.bytes)
            QFAIL(qPrintable(QString("request %1: delivered %2, the module sent %3")
                                 .arg(i)
                                 .arg(QString::fromStdString(GetHEXString(reply)))
                                 .arg(QString::fromStdString(GetHEXString(sent.bytes)))));
        const auto frames = splitFrames(reply);
        if (!frames || frames->size() != 1 || !answersRead(*read, reply))
            QFAIL(qPrintable(QString("request %1: reply does not answer its read").arg(i)));
        const DecodeResult decoded = decodeReply(entry.kind, reply, decodedValue, '.');
        decodedValue = decoded.decodedValue;
        if (decoded.updates.empty())
            QFAIL(qPrintable(QString("request %1 (%2): nothing decoded")
                                 .arg(i)
                                 .arg(QString::fromUtf8(entry.control.data(),
                                                        qsizetype(entry.control.size())))));
        // The module's tenths as degrees in their shortest text ("25.3", "-200"), worked out
        // here rather than by the decoder's own formatting.
        const std::string expected = QString::number(tenths / 10.0, 'g', 6).toStdString();
        if (entry.kind == KindTempCh1 && decoded.updates[0].text != expected)
            QFAIL(qPrintable(QString("request %1: CH1 shows %2, the module holds %3")
                                 .arg(i)
                                 .arg(QString::fromStdString(*decoded.updates[0].text))
                                 .arg(tenths)));
        lastReplyMs = line.clock.now();
    }
    const std::size_t endHeap = SOAK_HEAP_BYTES();
    qInfo("%d requests in %.1f h of virtual time; heap %zu bytes after %d requests, %zu at the "
          "end",
          kRequests, double(lastReplyMs) / 3.6e6, settledHeap, kSettled, endHeap);
    // The channel's buffers are fixed; the decoder keeps nothing: no growth beyond noise.
    QVERIFY2(endHeap <= settledHeap + 16 * 1024,
             qPrintable(QString("heap grew by %1 bytes").arg(qint64(endHeap - settledHeap))));
}

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
