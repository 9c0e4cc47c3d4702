#pragma once

#include <QList>
#include <QString>

// Text made of runs, each with an optional link target (a URL text) and nothing else: how the
// text looks is the view's business. Two values are equal when they have the same characters
// with the same links, however they were put together.
class LinkedText {
public:
    struct Run {
        QString text;
        QString link; // empty: not a link

        bool operator==(const Run &other) const = default;
    };

    // Appends `text`; a run with the same link as the last one extends it. Empty text adds nothing.
    void append(const QString &text, const QString &link = {});
    void append(QStringView text, const QString &link = {});

    const QList<Run> &runs() const { return m_runs; }
    // All runs' text, without links.
    QString toPlainText() const;

    bool operator==(const LinkedText &other) const = default;

private:
    QList<Run> m_runs;
};
