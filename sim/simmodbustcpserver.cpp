/*
 * Cuts MBAP requests from a connection's input, carries each over the simulated line as an RTU
 * frame and turns a good reply back into an ADU with the request's transaction and unit. A request
 * passes through the steps in order: cut, early refusal of an unknown unit, carrying, CRC check,
 * time-out check. Replies are scheduled at the moment the line would have delivered them.
 */
#include "sim/simmodbustcpserver.h"

#include "modbus/framebytes.h"
#include "modbus/mbapcodec.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kGatewayTargetFailed = 0x0B;

} // namespace

void SimModbusTcpServer::takeFrames(Client& client, bool gapPassed) {
    while (!client.input.empty()) {
        const MbapCut cut = cutMbapAdu(client.input);
        if (cut.kind == MbapCut::Kind::Bad ||
            (cut.kind == MbapCut::Kind::Incomplete && gapPassed)) {
            log("RX " + GetHEXString(client.input) + " (" +
                (cut.kind == MbapCut::Kind::Bad ? std::string(cut.why)
                                                : std::string("an unfinished frame")) +
                ": dropped)");
            // The whole buffer goes, as the stream holds no mark from which a later header could
            // be found.
            client.input.clear();
            return;
        }
        if (cut.kind == MbapCut::Kind::Incomplete)
            return;
        client.input.erase(client.input.begin(), client.input.begin() + long(cut.size));
        const MbapAdu request = cut.adu;
        const ByteFrame failed =
            buildMbapAdu(request.transactionId, request.unitId,
                         {std::uint8_t(request.pdu[0] | 0x80), kGatewayTargetFailed});
        if (m_timeoutMs <= 0 && request.unitId != 0 && !bus().holds(request.unitId)) {
            log("RX unit " + std::to_string(request.unitId) + " " + GetHEXString(request.pdu) +
                " (no such unit)");
            log("TX " + GetHEXString(failed));
            answerAtOnce(client, failed);
            continue;
        }
        // The RTU frame the module hears: unit id as its address, the PDU, the CRC.
        ByteFrame frame(1 + request.pdu.size());
        frame[0] = request.unitId;
        std::copy(request.pdu.begin(), request.pdu.end(), frame.begin() + 1);
        appendCrc(frame);
        const Exchange exchange = carry(frame);
        // Tested only after carry, so the modules have already acted on the broadcast.
        if (request.unitId == 0) {
            log("unit 0 is the broadcast: no answer");
            continue;
        }
        const auto& reply = exchange.reply;
        // Address, function and CRC make 4 bytes; the slice below drops 1 in front and 2 behind,
        // so the PDU keeps at least one.
        const bool good = reply && reply->bytes.size() >= 4 &&
                          CheckCRC(reply->bytes, std::int16_t(reply->bytes.size()));
        if (reply && !good)
            log("the module's reply fails its CRC: not passed on");
        // Only the start of the reply counts: with a time-out of 100, an answer time of 99 passes
        // however long the bytes take, and 100 fails.
        const bool inTime = good && (m_timeoutMs <= 0 || reply->answerMs < m_timeoutMs);
        if (inTime) {
            sendAt(client, exchange.doneAtMs,
                   buildMbapAdu(request.transactionId, request.unitId,
                                ByteFrame(reply->bytes.begin() + 1, reply->bytes.end() - 2)));
        } else if (m_timeoutMs > 0) {
            // The gateway's own time-out: its line is free again once it has waited it out.
            const double at = exchange.heardAtMs + m_timeoutMs;
            holdLine(at);
            log("unit " + std::to_string(request.unitId) + " silent for " +
                std::to_string(m_timeoutMs) + " ms: TX " + GetHEXString(failed));
            sendAt(client, at, failed);
        }
    }
}
