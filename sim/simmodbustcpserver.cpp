#include "sim/simmodbustcpserver.h"

#include "modbus/framebytes.h"
#include "modbus/mbapcodec.h"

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
            client.input.clear();
            return;
        }
        if (cut.kind == MbapCut::Kind::Incomplete)
            return;
        client.input.erase(client.input.begin(), client.input.begin() + long(cut.size));
        const MbapAdu request = cut.adu;
        if (request.unitId != 0 && !bus().holds(request.unitId)) {
            const ByteFrame reply =
                buildMbapAdu(request.transactionId, request.unitId,
                             {std::uint8_t(request.pdu[0] | 0x80), kGatewayTargetFailed});
            log("RX unit " + std::to_string(request.unitId) + " " + GetHEXString(request.pdu) +
                " (no such unit)");
            log("TX " + GetHEXString(reply));
            answerAtOnce(client, reply);
            continue;
        }
        ByteFrame frame{request.unitId};
        frame.insert(frame.end(), request.pdu.begin(), request.pdu.end());
        appendCrc(frame);
        answer(client, frame, [&](const ByteFrame& rtu) {
            if (rtu.size() < 4 || !CheckCRC(rtu, std::int16_t(rtu.size()))) {
                log("the module's reply fails its CRC: not passed on");
                return ByteFrame{};
            }
            return buildMbapAdu(request.transactionId, request.unitId,
                                ByteFrame(rtu.begin() + 1, rtu.end() - 2));
        });
    }
}
