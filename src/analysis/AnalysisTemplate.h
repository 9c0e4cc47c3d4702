#pragma once

#include "platform/JsonReader.h"

#include <QString>

// A template that the analysis server offers: its identifier and the name shown in the picker.
struct AnalysisTemplate {
    QString id;
    QString title;

    static AnalysisTemplate decode(const JsonReader &reader);

    friend bool operator==(const AnalysisTemplate &, const AnalysisTemplate &) = default;
};
