#include "serve/serveregister.h"

#include "device/registermap.h"

#include <array>

namespace {

constexpr const char* temperatureHelp = "Channel temperature.";
constexpr const char* offsetHelp = "Offset added to the channel's temperature.";
constexpr const char* typeHelp = "Sensor type of the channel (in the label; the value is 1).";

constexpr std::array<ServeRegister, 12> registers{{
    {"temp-ch1", RegTempCh1, ServeValueKind::Temperature, "mk64d_temperature_celsius", "°C", 1,
     temperatureHelp},
    {"temp-ch2", RegTempCh2, ServeValueKind::Temperature, "mk64d_temperature_celsius", "°C", 2,
     temperatureHelp},
    {"board-temp", RegBoardTemp, ServeValueKind::Temperature, "mk64d_board_temperature_celsius",
     "°C", 0, "Temperature of the module's board."},
    {"offset-ch1", RegOffsetCh1, ServeValueKind::Tenths, "mk64d_offset_celsius", "°C", 1,
     offsetHelp},
    {"offset-ch2", RegOffsetCh2, ServeValueKind::Tenths, "mk64d_offset_celsius", "°C", 2,
     offsetHelp},
    {"station-address", RegStationAddress, ServeValueKind::Unsigned, "mk64d_station_address", "", 0,
     "Station address the module holds."},
    {"line-speed", RegLineSpeed, ServeValueKind::LineSpeed, "mk64d_line_speed_baud", "bit/s", 0,
     "Line speed the module holds, in bit/s."},
    {"stop-bits", RegStopBits, ServeValueKind::StopBits, "mk64d_stop_bit_length", "", 0,
     "Stop length the module holds, in bit times (1, 1.5 or 2)."},
    {"parity", RegParity, ServeValueKind::Parity, "mk64d_parity_info", "", 0,
     "Parity the module holds (in the label; the value is 1)."},
    {"random-id", RegRandomId, ServeValueKind::Unsigned, "mk64d_random_id", "", 0,
     "Random number of the module."},
    {"sensor-type-ch1", RegSensorTypeCh1, ServeValueKind::SensorType, "mk64d_sensor_type_info", "",
     1, typeHelp},
    {"sensor-type-ch2", RegSensorTypeCh2, ServeValueKind::SensorType, "mk64d_sensor_type_info", "",
     2, typeHelp},
}};

constexpr std::array<double, 3> stopBits{1.0, 1.5, 2.0};
constexpr std::array<const char*, 3> parities{"none", "odd", "even"};

} // namespace

std::span<const ServeRegister> serveRegisters() {
    return registers;
}

const ServeRegister* findServeRegister(const QString& name) {
    for (const auto& reg : registers)
        if (name == QLatin1String(reg.name))
            return &reg;
    return nullptr;
}

ServeValue decodeServeValue(const ServeRegister& reg, std::uint16_t raw) {
    const auto word = static_cast<std::int16_t>(raw);
    ServeValue value;
    switch (reg.kind) {
    case ServeValueKind::Temperature:
        if (word == MeasurementError)
            break;
        [[fallthrough]];
    case ServeValueKind::Tenths:
        value.number = word / 10.0;
        break;
    case ServeValueKind::Unsigned:
        value.number = raw;
        break;
    case ServeValueKind::LineSpeed:
        if (raw < btEntries.size())
            value.number =
                QString::fromLatin1(btEntries[raw].data(), btEntries[raw].size()).toDouble();
        break;
    case ServeValueKind::StopBits:
        if (raw < stopBits.size())
            value.number = stopBits[raw];
        break;
    case ServeValueKind::Parity:
        if (raw < parities.size())
            value.text = QLatin1String(parities[raw]);
        break;
    case ServeValueKind::SensorType:
        if (raw < sensorTypeEntries.size())
            value.text =
                QString::fromLatin1(sensorTypeEntries[raw].data(), sensorTypeEntries[raw].size());
        break;
    }
    return value;
}
