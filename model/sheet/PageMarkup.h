#pragma once

// A page's markup read as bytes, without parsing it: what the rendering and
// the page's file look for in it.

#include <QByteArrayView>

namespace PageMarkup {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where `needle` starts in `text` from `from` on, whatever its case; -1 if
// nowhere.
inline qsizetype findFolded(QByteArrayView text, QByteArrayView needle, qsizetype from = 0) {
    for (qsizetype at = from; at + needle.size() <= text.size(); ++at)
        if (text.sliced(at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return at;
    return -1;
}

// Where a tag ends that goes on at `at`: its ">", past quoted values; -1
// when it does not end within `text`.
inline qsizetype tagEnd(QByteArrayView text, qsizetype at) {
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text.at(at);
        if (quote)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return at;
    }
    return -1;
}

} // namespace PageMarkup
