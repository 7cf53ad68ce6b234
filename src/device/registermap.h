#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The module's holding registers, 16 bits each, high byte first on the line.
inline constexpr std::uint16_t RegStationAddress = 0x0001; // unsigned
inline constexpr std::uint16_t RegLineSpeed = 0x0003;      // index into btEntries
inline constexpr std::uint16_t RegBoardTemp = 0x0005;      // signed tenths of a degree
inline constexpr std::uint16_t RegStopBits = 0x0008;       // index into usartStopEntries
inline constexpr std::uint16_t RegParity = 0x0009;         // index into usartPsEntries
inline constexpr std::uint16_t RegRandomId = 0x0021;       // unsigned
inline constexpr std::uint16_t RegTempCh1 = 0x0028;        // signed tenths of a degree
inline constexpr std::uint16_t RegTempCh2 = 0x0029;        // signed tenths of a degree
inline constexpr std::uint16_t RegSettingMode = 0x010A;    // writing 1 enters setting mode
inline constexpr std::uint16_t RegOffsetCh1 = 0x01F4;      // signed tenths of a degree
inline constexpr std::uint16_t RegOffsetCh2 = 0x01F5;      // signed tenths of a degree
inline constexpr std::uint16_t RegSensorTypeCh1 = 0x0258;  // index into sensorTypeEntries
inline constexpr std::uint16_t RegSensorTypeCh2 = 0x0259;  // index into sensorTypeEntries

// What each register is (name, kind, unit, access) is said once, in registertable.h.

// A temperature register holding this value reports a failed measurement.
inline constexpr std::int16_t MeasurementError = -2048;

// Entries of the lists that show register indexes (same order as the register values).
// The module's speed list `bt` (also the PC's `Combt`): the register holds the position.
inline constexpr std::array<std::string_view, 12> btEntries{"300",   "600",   "1200",  "2400",
                                                            "4800",  "9600",  "19200", "38400",
                                                            "43000", "56000", "57600", "115200"};
inline constexpr int btUnsupportedIndex = 8; // "43000": the list falls back to btFallbackIndex
inline constexpr int btFallbackIndex = 5;    // "9600"
inline constexpr std::array<std::string_view, 3> usartStopEntries{"1.0", "1.5", "2.0"};
inline constexpr std::array<std::string_view, 3> usartPsEntries{"NONE", "ODD", "EVEN"};
inline constexpr std::array<std::string_view, 8> sensorTypeEntries{"K", "J", "R", "S",
                                                                   "T", "E", "B", "N"};
// Editable text of the sensor-type lists before anything is chosen.
inline constexpr std::string_view sensorTypePrompt = "请选择";

// Number of entries of the list control with this object name (bt, usart_stop, usart_PS,
// Array_type_CH1, Array_type_CH2); 0 for any other name.
constexpr int listSize(std::string_view control) {
    if (control == "bt")
        return int(btEntries.size());
    if (control == "usart_stop")
        return int(usartStopEntries.size());
    if (control == "usart_PS")
        return int(usartPsEntries.size());
    if (control == "Array_type_CH1" || control == "Array_type_CH2")
        return int(sensorTypeEntries.size());
    return 0;
}
