#pragma once

// Holds back the syncs of recorded tracks (the waits of WavWriter::commit for the disk), as a
// slow disk would, until the test lets them go (HeldCalls, keyed by the file's path): those of
// the files named `fileName`, or all of them. Header-only: it serves the tests that link the
// audio library.

#include "HeldCalls.h"
#include "audio/WavWriter.h"

#include <QFileInfo>

class HeldSyncs : public HeldCalls<QString> {
public:
    explicit HeldSyncs(const QString &fileName = {})
        : HeldCalls([fileName](Gate gate) {
            if (gate && !fileName.isEmpty())
                gate = [gate, fileName](const QString &path) {
                    if (QFileInfo(path).fileName() == fileName)
                        gate(path);
                };
            WavWriter::setSyncGate(std::move(gate));
        }) {}
};
