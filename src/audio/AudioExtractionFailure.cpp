/*
 * Chooses the Russian message for a failure by its kind. Only ffmpeg and transcriptionFailed pass
 * the payload to LocalizedError::compose; the other kinds return text that ignores it, so a
 * payload given with them is reachable only through payload().
 */
#include "AudioExtractionFailure.h"

#include "VideoFormat.h"

namespace AudioExtraction {

QString Failure::localizedDescription() const {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind that has no text yet.
    switch (m_kind) {
    case ffmpeg:
        return LocalizedError::compose(
            QStringLiteral("Не удалось прочитать или преобразовать запись. "), m_payload);
    case transcriptionFailed:
        return LocalizedError::compose(QStringLiteral("Не удалось расшифровать запись. "),
                                       m_payload);
    case missingFFmpeg:
        return QStringLiteral("FFmpeg не найден. Установите его командой sudo apt install ffmpeg и "
                              "повторите попытку.");
    case unsupportedVideo:
        return QStringLiteral("Поддерживаются видео в форматах ") + VideoFormat::supportedNames() +
               QStringLiteral(".");
    case noAudio:
        return QStringLiteral("В этой записи нет аудиодорожки.");
    case destinationExists:
        return QStringLiteral(
            "По этому адресу уже появился файл. Выберите другое имя или подтвердите замену.");
    case sameFile:
        return QStringLiteral("Выберите путь, отличный от пути исходной записи.");
    case missingTranscription:
        return QStringLiteral(
            "Модуль распознавания не найден. Откройте приложение из полного комплекта с GigaAM.");
    case missingDiarization:
        return QStringLiteral("Модели спикеров недоступны. Откройте приложение из полного "
                              "установочного комплекта.");
    case noSpeech:
        return QStringLiteral("Речь в записи не распознана.");
    }
    // Reached only if m_kind holds a value outside the enumerators; the result is then a null
    // QString.
    return {};
}

} // namespace AudioExtraction
