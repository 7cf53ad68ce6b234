/*
 * Puts the event pump interface on Qt's own application event queue.
 */
#pragma once

#include "platform/eventpump.h"

class QtEventPump final : public EventPump {
public:
    void processPending() override;
};
