#pragma once

#include "device/registertable.h"
#include "master/linesettings.h"
#include "master/masterrequest.h"
#include "master/masterresult.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class Session;

// The road a command writes over: one request at a time, and the line settings the master
// uses, which follow a module whose line settings were written.
struct RequestLine {
    std::function<MasterResult(const MasterRequest&)> run;
    std::function<LineSettings()> line;
    std::function<std::optional<QString>(const LineSettings&)> setLine;
};
// The session's road as a RequestLine.
RequestLine requestLineOf(Session& session);

// What became of one write.
enum class WriteStatus {
    Confirmed,    // echoed, and read back with the value where the register can be read
    NotConfirmed, // sent: whether the module holds the value is not known
    Refused,      // the module answered with an exception: it holds its old value
    NotSent,      // never sent (an earlier write failed, Ctrl+C, a line never silent)
};
// The word of a status in CSV and JSON: confirmed, not-confirmed, refused, not-sent.
QString statusWord(WriteStatus status);

struct WriteOutcome {
    WriteStatus status = WriteStatus::NotSent;
    QString readBack; // the value read back, as text
    QString detail;
    std::optional<std::uint16_t> readBackWord = std::nullopt; // the word read back
};

// The line after a write of a line setting, which the module takes up after its reply.
LineSettings lineAfter(LineSettings line, const RegisterEntry& reg, std::uint16_t raw);

// The steps of one write of a value checked by encodeRegister: the write, then, once the module
// echoed it, the read that confirms it. The owner of the line sends request() and hands its
// result to take() until take() gives the outcome, so that a command that waits for each request
// and a service that takes turns with other requests on its line write alike. After the echo,
// the address follows a write of the station address, and `line`'s settings (its `line` and
// `setLine`; `run` is not used) a write of a line setting.
class WriteSteps {
public:
    WriteSteps(std::uint8_t address, const RegisterEntry& reg, std::uint16_t raw);

    // The request to send next: the write, then the read-back.
    MasterRequest request() const;
    // The outcome once the steps are done; nothing while the read-back is still to be sent.
    std::optional<WriteOutcome> take(const MasterResult& result, const RequestLine& line);
    // The outcome when the read-back is not sent after all (Ctrl+C).
    WriteOutcome notReadBack() const;
    // The station's address from the next request on.
    std::uint8_t address() const { return m_address; }

private:
    std::uint8_t m_address;
    const RegisterEntry& m_reg;
    std::uint16_t m_raw;
    bool m_echoed = false;
};

// One write of a value checked by encodeRegister, and its read-back, each request waited for:
// `address` follows a write of the station address, and the road's line a write of a line setting,
// so that the read-back finds the module where it now answers. `interrupted` is asked once the
// write is echoed: Ctrl+C then leaves the value unconfirmed rather than hold the command for its
// read-back.
WriteOutcome writeOne(const RequestLine& line, std::uint8_t& address, const RegisterEntry& reg,
                      std::uint16_t raw, const std::function<bool()>& interrupted);
