#pragma once

#include <optional>

// The exception of type `Error` that `call` throws, or none when it returns normally. Other
// exceptions pass through (QtTest reports them as failures).
//
//   const auto failure = thrown<AudioExtraction::Failure>([&] { AudioExtraction::extract(...); });
//   QVERIFY(failure);
//   QCOMPARE(failure->kind(), AudioExtraction::Failure::noAudio);
template <typename Error, typename Call>
std::optional<Error> thrown(Call &&call) {
    try {
        call();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}
