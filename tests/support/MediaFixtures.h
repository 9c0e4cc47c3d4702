#pragma once

#include <QByteArray>
#include <QString>

// Small media files made on the fly with the real ffmpeg (lavfi sine tones and testsrc
// pictures). Each distinct file is encoded once per test process and then copied, so asking
// for the same kind again is cheap. Failures throw std::runtime_error (a failed test).
//
//   const QString clip = MediaFixtures::create(MediaFixtures::mp4Aac, dir.filePath("talk.mp4"));
//   const QString tone = MediaFixtures::create(MediaFixtures::wav, dir.filePath("a.wav"), 3.0,
//   880);
class MediaFixtures {
public:
    enum Kind {
        mp3,         // MP3 audio
        wav,         // PCM s16le WAV, 16 kHz mono
        m4a,         // AAC in MP4 (.m4a)
        oggVorbis,   // Vorbis in Ogg
        opus,        // Opus in Ogg
        flac,        // FLAC
        webmOpus,    // VP8 video with Opus audio
        webmVorbis,  // VP8 video with Vorbis audio
        mp4Aac,      // MPEG-4 video with AAC audio
        movAac,      // MPEG-4 video with AAC audio in QuickTime
        mkvMp3,      // MPEG-4 video with MP3 audio in Matroska
        mkvOpus,     // MPEG-4 video with Opus audio in Matroska
        aviMp3,      // MPEG-4 video with MP3 audio in AVI
        mp4NoAudio,  // MPEG-4 video without any audio stream
        webmNoAudio, // VP8 video without any audio stream
    };

    // Writes a file of `kind` to `path` (its folder must exist) and returns `path`.
    // `seconds` is the length; `frequency` the tone in Hz (0: silence).
    static QString create(Kind kind, const QString &path, double seconds = 2.0,
                          int frequency = 440);
    // A PCM WAV of `seconds` (16 kHz mono) in which a `frequency` tone sounds for 0.3 s once a
    // second, from `delay` seconds on: one stretch of speech a second for the recognizer.
    static QString createPulses(const QString &path, double seconds, int frequency,
                                double delay = 0);
    // What a recording's WAV file holds before its first sample: the 44-byte header of 16-bit
    // mono PCM at 48 kHz, its data chunk empty. Bytes, not a file: ffmpeg writes a longer header.
    static QByteArray emptyWav();
    // The real ffmpeg / ffprobe of the machine.
    static QString ffmpeg();
    static QString ffprobe();
    // The codec name of the first audio stream ("" when there is none), by the real ffprobe.
    static QString audioCodec(const QString &path);
    // MD5 of the first audio stream's packets as stored (no decoding): equal for a stream that
    // was copied unchanged into another container.
    static QString audioPacketDigest(const QString &path);
    // Length in seconds of the first audio stream's container (-1 when unknown).
    static double duration(const QString &path);
};
