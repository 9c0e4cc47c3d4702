#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A URI reference split into its RFC 3986 components, each kept percent-encoded as written.
// QUrl cannot serve here: it lower-cases schemes, repairs bad input and cannot tell an empty
// user ("https://@h") or an empty query ("https://h/?") from none. A component that is present
// but empty counts as present.
struct UrlComponents {
    std::optional<QString> scheme;
    std::optional<QString> user;     // present whenever an "@" precedes the host
    std::optional<QString> password; // present when the user information holds a ":"
    std::optional<QString> host;     // present when there is an authority ("//")
    std::optional<int> port;         // absent when not written or written empty
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;

    // None when the text is not a valid URI reference: a character outside the component's
    // grammar (spaces, non-ASCII letters), a bad percent sign, a port that is no number.
    static std::optional<UrlComponents> parse(const QString &text);

    // The items of the query in order, names and values percent-decoded ("+" stays "+"). An item
    // without "=" has no value; a value that does not decode to UTF-8 counts as absent.
    QList<std::pair<QString, std::optional<QString>>> queryItems() const;
};
