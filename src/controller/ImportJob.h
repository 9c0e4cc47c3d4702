#pragma once

#include "audio/AudioExtraction.h"
#include "platform/Date.h"
#include "store/LibraryStore.h"
#include "store/Meeting.h"
#include "store/MeetingImport.h"

// The work of one import: a chosen media file becomes a complete meeting folder (the kept
// media, the transcript, the description), assembled outside the library's listing and moved
// in at the end. The store lays the folder out; the conversion and the transcription are the
// audio library's. Blocks until the external tools have finished: run it in the background.
class ImportJob {
public:
    ImportJob(LibraryStore store, MeetingImport request, Date addedAt);

    // The imported meeting. `progress` gets the transcription's percentages on the calling
    // thread. Any failure leaves the library as it was and nothing of the work behind.
    Meeting run(const AudioExtraction::ProgressHandler &progress = {}) const;

private:
    LibraryStore m_store;
    MeetingImport m_request;
    Date m_addedAt;
};
