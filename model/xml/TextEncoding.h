#pragma once

// UTF-8 text in the encodings a style sheet's output may declare, as the
// library names them (model/xml/TextEncoding.cpp).

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// Turns UTF-8 text into an encoding piece by piece, as a style sheet's
// output writes it: a character the encoding lacks becomes a character
// reference. A character split between two pieces is completed by the
// next, and an encoding that keeps a state (UTF-7, ISO-2022-JP) returns to
// its first state at the end, so the whole decodes however it was cut.
class TextEncoder {
public:
    // An empty or unknown encoding leaves the text as it is (UTF-8).
    explicit TextEncoder(const QByteArray &encoding);
    ~TextEncoder();
    TextEncoder(const TextEncoder &) = delete;
    TextEncoder &operator=(const TextEncoder &) = delete;

    // Whether the text changes at all.
    bool converts() const { return m_state != nullptr; }
    // What the encoding writes before any text (UTF-16's byte-order mark);
    // once, before the first piece.
    QByteArray start();
    // `piece` in the encoding, appended to `out`.
    void encode(QByteArrayView piece, QByteArray &out);
    // What the encoding still holds back; a character left incomplete at
    // the end is dropped.
    void finish(QByteArray &out);

private:
    struct State;
    std::unique_ptr<State> m_state;
    QByteArray m_carry; // the start of a character cut at a piece's end
};

// UTF-8 `text` in `encoding`, whole (see TextEncoder).
QByteArray TextInEncoding(const QByteArray &text, const QByteArray &encoding);
