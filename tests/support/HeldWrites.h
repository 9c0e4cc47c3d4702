#pragma once

// Holds the writes of a queue (a model's writes()) back in the background until the test
// releases them, so that it can act as a person would while a save is under way; the calls are
// keyed by the write's key (see HeldCalls and Hold). The queue must outlive it. Header-only: it
// serves the tests that link crm_controller.

#include "HeldCalls.h"
#include "controller/WriteQueue.h"

#include <QString>

class HeldWrites : public HeldCalls<QString> {
public:
    explicit HeldWrites(WriteQueue *queue)
        : HeldCalls([queue](Gate gate) { queue->setGate(std::move(gate)); }) {}
};
