// What an apply writes to a module and in which order, and how its result reads: one line of
// text, or data.
#include "client/configreport.h"
#include "client/exitcode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Checks how wanted settings become an ordered list of register writes, and how the outcome is
// told as a text line, as JSON and as an exit code. The helpers build raw register words and
// changes from setting names. planChanges turns held and wanted words into a ConfigPlan, whose
// writes and skipped lists are compared as texts such as offset-ch1=1.5. The report tests fill a
// ModuleReport by hand, with no module behind it. A name given to the helpers has to be a known
// register, since the lookup result is dereferenced unchecked.
const RegisterEntry& reg(const char* name) {
    return *findRegister(name);
}

// Rows not in the list stay without a value: on the wanted side that means "not named", on the
// held side "unknown". A name given twice keeps its last word.
SettingWords wordsOf(std::initializer_list<std::pair<const char*, std::uint16_t>> list) {
    SettingWords words;
    for (const auto& [name, raw] : list)
        words[rowOf(reg(name))] = raw;
    return words;
}

// What a module fresh from the factory holds: station 1, 9600 bit/s, 1 stop bit, no parity,
// offsets 0, type K.
SettingWords factory() {
    // These are raw register words, not the values shown to a user: line-speed 5 is an index that
    // reads 9600, and stop-bits 0 reads 1.
    return wordsOf({{"station-address", 1},
                    {"line-speed", 5},
                    {"stop-bits", 0},
                    {"parity", 0},
                    {"offset-ch1", 0},
                    {"offset-ch2", 0},
                    {"sensor-type-ch1", 0},
                    {"sensor-type-ch2", 0}});
}

QStringList names(const std::vector<ConfigChange>& changes) {
    QStringList list;
    for (const ConfigChange& change : changes)
        list << change.assignment();
    return list;
}

// Keeps a pointer to the register entry, which works because reg returns a reference to the entry
// found and not a copy.
ConfigChange change(const char* name, std::uint16_t held, std::uint16_t wanted) {
    return {&reg(name), held, wanted};
}

ConfigWrite write(ConfigChange c, ConfigWrite::Status status, QString detail = {}) {
    return {c, status, std::move(detail)};
}

} // namespace

// Qt Test calls a slot ending in _data first, to supply the rows for the slot of the same name.
class TstConfigPlan : public QObject {
    Q_OBJECT
private slots:
    void writesInSafeOrder_data();
    void writesInSafeOrder();
    void onlyWhatDiffers();
    void reportLines_data();
    void reportLines();
    void reportAsData();
    void exitCodes();
};

void TstConfigPlan::writesInSafeOrder_data() {
    QTest::addColumn<bool>("oneModule");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("skipped");

    // The channel settings first, then the framing, the rate, and the address last: every
    // write before the last line change still reaches the module as it was found.
    const QStringList channel{"offset-ch1=1.5", "offset-ch2=-0.5", "sensor-type-ch1=J",
                              "sensor-type-ch2=T"};
    // planChanges has to make this order itself: the words in writesInSafeOrder are listed with
    // line-speed before stop-bits and parity, the reverse of what is expected here.
    const QStringList line{"parity=even", "stop-bits=2", "line-speed=19200"};
    QTest::newRow("one module") << true << channel + line + QStringList{"station-address=9"}
                                << QStringList{};
    // One address written to several modules on a line would make them all answer at the same
    // station, so that change goes to skipped and is still told.
    QTest::newRow("a line of modules")
        << false << channel + line << QStringList{"station-address=9"};
}

void TstConfigPlan::writesInSafeOrder() {
    QFETCH(bool, oneModule);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, skipped);
    // All eight words differ from factory(), so each setting has to turn up in writes or in
    // skipped. Offsets count in tenths: 15 is 1.5, and -5 is stored as 65531 and reads -0.5.
    const SettingWords wanted = wordsOf({{"station-address", 9},
                                         {"line-speed", 6},
                                         {"stop-bits", 2},
                                         {"parity", 2},
                                         {"offset-ch1", 15},
                                         {"offset-ch2", std::uint16_t(-5)},
                                         {"sensor-type-ch1", 1},
                                         {"sensor-type-ch2", 4}});
    const ConfigPlan plan = planChanges(factory(), wanted, oneModule);
    QCOMPARE(names(plan.writes), writes);
    QCOMPARE(names(plan.skipped), skipped);
    QVERIFY(!plan.unchanged());
}

void TstConfigPlan::onlyWhatDiffers() {
    // Equal values, and settings the document does not name, are not written.
    SettingWords held = factory();
    // Two of the three named settings equal the factory words and five are left out, so
    // sensor-type-ch2 going from 0 (K) to 2 (R) is the one write.
    const SettingWords wanted =
        wordsOf({{"line-speed", 5}, {"sensor-type-ch2", 2}, {"station-address", 1}});
    ConfigPlan plan = planChanges(held, wanted, true);
    QCOMPARE(names(plan.writes), QStringList{"sensor-type-ch2=R"});
    QCOMPARE(plan.writes[0].text(), QString("sensor-type-ch2 K -> R"));
    // Stands for the module having taken the write: planning again then finds nothing to do.
    held[rowOf(reg("sensor-type-ch2"))] = 2;
    QVERIFY(planChanges(held, wanted, true).unchanged());
    // A value the module did not give is written, and said unknown.
    held[rowOf(reg("line-speed"))].reset();
    plan = planChanges(held, wanted, false);
    QCOMPARE(names(plan.writes), QStringList{"line-speed=9600"});
    QCOMPARE(plan.writes[0].text(), QString("line-speed unknown -> 9600"));
    // A held index outside its list is a difference too.
    held[rowOf(reg("line-speed"))] = 40;
    // Index 40 has no rate to name, so the raw word is shown in brackets, while a row without a
    // value reads plain "unknown".
    QCOMPARE(planChanges(held, wanted, false).writes[0].text(),
             QString("line-speed unknown(40) -> 9600"));
}

namespace {

// Rows are filled by position, so the order of the fields matters: the two flags handed to settle,
// the report before it is settled, then the line and the status expected from it.
struct ReportRow {
    const char* name;
    bool dryRun = false;
    bool interrupted = false;
    ModuleReport report;
    const char* line;
    const char* status;
};

// The reports carry no status; settle works it out. A difference that is also in skipped does not
// count: in the dry run, three differences with the address skipped read as 2 settings, and the
// address alone reads as unchanged.
std::vector<ReportRow> reportRows() {
    using W = ConfigWrite::Status;
    const ConfigChange offset = change("offset-ch1", 0, 15);
    const ConfigChange type = change("sensor-type-ch1", 0, 1);
    const ConfigChange rate = change("line-speed", 5, 6);
    // Held 3 and wanted 9 fit the row that moves: its report keeps address 3, where the module was
    // found, and has newAddress 9, where it answers afterwards.
    const ConfigChange address = change("station-address", 3, 9);
    // clang-format off
    return {
        {"unchanged", false, false, {.address = 4},
         "station 4: unchanged", "unchanged"},
        {"unchanged but its address", false, false,
         {.address = 4, .differences = {address}, .skipped = {address}},
         "station 4: unchanged", "unchanged"},
        {"applied", false, false,
         {.address = 4, .differences = {offset, type},
          .writes = {write(offset, W::Confirmed), write(type, W::Confirmed)}},
         "station 4: applied offset-ch1=1.5, sensor-type-ch1=J", "applied"},
        {"applied and moved", false, false,
         {.address = 3, .newAddress = 9, .differences = {rate, address},
          .writes = {write(rate, W::Confirmed), write(address, W::Confirmed)}},
         "station 3: applied line-speed=19200, station-address=9 (answers at 9 now)", "applied"},
        {"refused part way", false, false,
         {.address = 5, .differences = {offset, type, rate},
          .writes = {write(offset, W::Confirmed),
                     write(type, W::Refused, "the module refused it: exception 4 (server device failure)"),
                     write(rate, W::NotSent, "an earlier write failed")}},
         "station 5: failed: sensor-type-ch1=J: the module refused it: exception 4 (server "
         "device failure); applied before it: offset-ch1=1.5; not written: line-speed=19200",
         "failed"},
        {"refused at once", false, false,
         {.address = 5, .differences = {offset},
          .writes = {write(offset, W::Refused,
                           "the module refused it: exception 3 (illegal data value)")}},
         "station 5: failed: offset-ch1=1.5: the module refused it: exception 3 (illegal data "
         "value); applied before it: nothing", "failed"},
        {"not confirmed", false, false,
         {.address = 5, .differences = {rate},
          .writes = {write(rate, W::NotConfirmed, "read back: time-out")}},
         "station 5: failed: line-speed=19200 sent, not confirmed: read back: time-out; applied "
         "before it: nothing", "failed"},
        {"not read", false, false, {.address = 6, .reason = "reading its settings: time-out"},
         "station 6: failed: reading its settings: time-out; applied before it: nothing",
         "failed"},
        {"interrupted between writes", false, true,
         {.address = 7, .differences = {offset, type},
          .writes = {write(offset, W::Confirmed), write(type, W::NotSent, "interrupted")}},
         "station 7: interrupted; applied: offset-ch1=1.5; not written: sensor-type-ch1=J",
         "interrupted"},
        {"interrupted before the read-back", false, true,
         {.address = 7, .differences = {offset, type},
          .writes = {write(offset, W::NotConfirmed, "interrupted before the read-back"),
                     write(type, W::NotSent, "interrupted")}},
         "station 7: interrupted; applied: nothing; offset-ch1=1.5 sent, not confirmed: "
         "interrupted before the read-back; not written: sensor-type-ch1=J", "interrupted"},
        {"interrupted before it was read", false, true, {.address = 8, .reason = "not read"},
         "station 8: interrupted: not read", "interrupted"},
        {"dry run, differs", true, false,
         {.address = 4, .differences = {offset, type, address}, .skipped = {address}},
         "station 4: differs in 2 settings, nothing written", "differs"},
        {"dry run, one", true, false, {.address = 4, .differences = {offset}},
         "station 4: differs in 1 setting, nothing written", "differs"},
        {"dry run, equal", true, false, {.address = 4},
         "station 4: unchanged", "unchanged"},
    };
    // clang-format on
}

} // namespace

void TstConfigPlan::reportLines_data() {
    QTest::addColumn<int>("row");
    const auto rows = reportRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << int(i);
}

void TstConfigPlan::reportLines() {
    QFETCH(int, row);
    // A copy, because the vector from reportRows() is gone at the end of this statement and a
    // reference into it would dangle.
    const ReportRow r = reportRows().at(std::size_t(row));
    ModuleReport report = r.report;
    // Has to run before both checks, as it sets the status they depend on.
    report.settle(r.dryRun, r.interrupted);
    QCOMPARE(statusName(report.status), QString(r.status));
    QCOMPARE(reportLine(report), QString(r.line));
}

void TstConfigPlan::reportAsData() {
    // -15 becomes the word 65521, which has to be read as signed tenths to give -1.5 in the JSON.
    const ConfigChange offset = change("offset-ch2", 0, std::uint16_t(-15));
    const ConfigChange parity = change("parity", 0, 2);
    const ConfigChange address = change("station-address", 4, 1);
    ModuleReport report{.address = 4,
                        .differences = {offset, parity, address},
                        .writes = {write(offset, ConfigWrite::Status::Confirmed),
                                   write(parity, ConfigWrite::Status::Refused, "exception 3")},
                        .skipped = {address},
                        .randomId = 0x1234};
    // One refused write is enough for "failed", though the offset before it was confirmed.
    report.settle(false, false);
    const QJsonObject json = reportJson(report);
    // Held and wanted appear as values, not raw words: parity 2 is "even". The random id 0x1234 is
    // the number 4660. Parsing the expected text makes spaces and key order irrelevant.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "address": 4, "status": "failed", "random-id": 4660,
        "differences": [
            {"setting": "offset-ch2", "held": 0, "wanted": -1.5},
            {"setting": "parity", "held": "none", "wanted": "even"},
            {"setting": "station-address", "held": 4, "wanted": 1}],
        "writes": [
            {"setting": "offset-ch2", "value": -1.5, "status": "confirmed"},
            {"setting": "parity", "value": "even", "status": "refused", "detail": "exception 3"}],
        "skipped": [{"setting": "station-address", "held": 4, "wanted": 1}]
    })")
                                     .object();
    // Comparing whole objects also rules out extra keys: the confirmed write has no "detail", and
    // the unset reason and new address do not appear.
    QCOMPARE(json, expected);
}

void TstConfigPlan::exitCodes() {
    const ModuleReport ok{.address = 1, .status = ModuleReport::Status::Applied};
    const ModuleReport same{.address = 2, .status = ModuleReport::Status::Unchanged};
    const ModuleReport differs{.address = 3, .status = ModuleReport::Status::Differs};
    const ModuleReport failed{.address = 4, .status = ModuleReport::Status::Failed};
    // Differs counts as success, so a dry run that finds differences still ends with ExitOk.
    QCOMPARE(applyExitCode({ok, same, differs}, false), int(ExitOk));
    QCOMPARE(applyExitCode({ok, failed, same}, false), int(ExitDeviceError));
    // The interruption gives its own code even though both modules ended well.
    QCOMPARE(applyExitCode({ok, same}, true), int(ExitInterrupted));
    QCOMPARE(applyExitCode({}, false), int(ExitOk));
}

// Makes a main around QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstConfigPlan)
#include "tst_configplan.moc"
