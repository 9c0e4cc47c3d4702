#pragma once

// An import listed as a running draft, as the import sheet starts it: its work waits behind held
// background work (HeldBackground) until this goes; then it runs and fails, since its source is
// no media file, and this waits for it to end. Header-only: it serves the tests that link
// crm_controller.

#include "HeldBackground.h"
#include "PatientWaits.h"
#include "controller/LibraryModel.h"

#include <QTest>

#include <memory>

class HeldImport {
public:
    HeldImport(LibraryModel &model, const MeetingImport &request)
        : m_model(model)
        , m_id(request.id)
        , m_held(std::make_unique<HeldBackground>()) {
        if (m_held->waitForHeld()) {
            model.addMeeting(request);
            m_reached = model.jobs()->isRunning();
        }
    }
    ~HeldImport() {
        m_held.reset();
        (void)QTest::qWaitFor(
            [this] {
                const ImportDraft *draft = m_model.listing()->draft(m_id);
                return !m_model.jobs()->isRunning() && (!draft || draft->failure);
            },
            patientWait);
    }
    HeldImport(const HeldImport &) = delete;
    HeldImport &operator=(const HeldImport &) = delete;

    bool reached() const { return m_reached; }
    const QUuid &id() const { return m_id; }

private:
    LibraryModel &m_model;
    QUuid m_id;
    std::unique_ptr<HeldBackground> m_held;
    bool m_reached = false;
};
