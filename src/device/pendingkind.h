#pragma once

#include <cstdint>

// The reply the main window waits for; set by each request button (and the search).
enum PendingKind : std::int32_t {
    KindSearch = -1,         // a device search runs; the window's reply handling stands aside
    KindNone = 0,            // writes and "进入设置": the reply is only logged
    KindTempCh1 = 2,         // CH1
    KindTempCh2 = 3,         // CH2
    KindTempBoth = 6,        // CH1, CH2
    KindBoardTemp = 8,       // NtcTemp
    KindStationAddress = 9,  // fhGPRSaddr
    KindLineSpeed = 10,      // bt
    KindRandomId = 11,       // random_ID
    KindSensorTypeCh1 = 20,  // Array_type_CH1
    KindSensorTypeCh2 = 21,  // Array_type_CH2
    KindSensorTypeBoth = 28, // Array_type_CH1, Array_type_CH2
    KindOffsetCh1 = 31,      // just1
    KindOffsetCh2 = 32,      // just2
    KindOffsetBoth = 35,     // just1, just2
    KindStopBits = 50,       // usart_stop
    KindParity = 51,         // usart_PS
};
