#include "model/xml/TextEncoding.h"

#include "model/xml/Xml.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <optional>

#ifdef LIBXML_ICONV_ENABLED
#include <iconv.h>
#endif

// HZ as the international converter writes it switches to the state it
// is in already, at its start and after each step, which a strict
// reader refuses: only the switches that change the state pass.
namespace {

struct HzSwitches {
    bool chinese = false;  // between "~{" and "~}", in pairs of bytes
    bool halfPair = false; // one byte of a pair passed
    bool tilde = false;    // a "~" waits for what follows it
    void pass(QByteArrayView made, QByteArray &to) {
        for (const char c : made) {
            if (tilde) {
                tilde = false;
                if (c == '{' || c == '}') {
                    if (chinese != (c == '{'))
                        to.append('~').append(c);
                    chinese = c == '{';
                    halfPair = false;
                } else {
                    to.append('~').append(c);
                }
            } else if (c == '~' && !halfPair) {
                tilde = true;
            } else {
                to.append(c);
                halfPair = chinese && !halfPair;
            }
        }
    }
};

} // namespace

// The library's own converters, the same that write a style sheet's output.
struct TextEncoder::State {
    xmlCharEncodingHandlerPtr handler = nullptr;
    xmlBufferPtr in = nullptr;
    xmlBufferPtr out = nullptr;

    ~State() {
        if (out)
            xmlBufferFree(out);
        if (in)
            xmlBufferFree(in);
        if (handler)
            xmlCharEncCloseFunc(handler);
    }

    // Moves what was converted into `to`.
    void take(QByteArray &to) {
        const QByteArrayView made(reinterpret_cast<const char *>(xmlBufferContent(out)),
                                  xmlBufferLength(out));
        if (hz)
            hz->pass(made, to);
        else
            to.append(made);
        xmlBufferEmpty(out);
    }

    std::optional<HzSwitches> hz;
};

TextEncoder::TextEncoder(const QByteArray &encoding) {
    if (encoding.isEmpty())
        return;
    Xml::initialise();
    auto state = std::make_unique<State>();
    state->handler = xmlFindCharEncodingHandler(encoding.constData());
    if (!state->handler || (state->handler->name && qstricmp(state->handler->name, "UTF-8") == 0))
        return;
#ifdef LIBXML_ICU_ENABLED
    if (state->handler->uconv_out && state->handler->name && qstrnicmp(state->handler->name, "HZ", 2) == 0)
        state->hz.emplace();
#endif
    state->in = xmlBufferCreateSize(64 * 1024);
    state->out = xmlBufferCreateSize(256 * 1024);
    if (!state->in || !state->out)
        return;
    m_state = std::move(state);
}

TextEncoder::~TextEncoder() = default;

QByteArray TextEncoder::start() {
    QByteArray begun;
    // Only the library's own converters write something first (UTF-16's
    // byte-order mark); asked to begin, a system converter of a stateful
    // encoding would end a state it never entered (HZ's "~}").
    if (m_state && m_state->handler->output) {
        xmlCharEncOutFunc(m_state->handler, m_state->out, nullptr);
        m_state->take(begun);
    }
    return begun;
}

namespace {

// Where the last whole character of `text` ends.
qsizetype wholeCharactersEnd(QByteArrayView text) {
    const qsizetype size = text.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const uchar c = uchar(text.at(size - back));
        if ((c & 0xC0) == 0x80)
            continue; // inside a character
        const qsizetype length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace

void TextEncoder::encode(QByteArrayView piece, QByteArray &out) {
    if (!m_state) {
        out.append(piece);
        return;
    }
    // Only whole characters reach the converter, which reads a cut one as
    // wrong rather than waiting for its end.
    QByteArray joined;
    if (!m_carry.isEmpty()) {
        joined = m_carry;
        joined.append(piece);
        piece = joined;
        m_carry.clear();
    }
    const qsizetype whole = wholeCharactersEnd(piece);
    m_carry = piece.sliced(whole).toByteArray();
    piece = piece.first(whole);
    // In steps that keep the converter's buffers small.
    constexpr qsizetype Step = 256 * 1024;
    while (!piece.isEmpty()) {
        const qsizetype step = wholeCharactersEnd(piece.first(std::min(Step, piece.size())));
        xmlBufferAdd(m_state->in, reinterpret_cast<const xmlChar *>(piece.data()), int(step));
        piece = piece.sliced(step);
        // Each call converts what it can, a character the encoding lacks as
        // a reference; it stops early where the converter's output was full.
        for (int left = xmlBufferLength(m_state->in); left > 0; left = xmlBufferLength(m_state->in)) {
            xmlCharEncOutFunc(m_state->handler, m_state->out, m_state->in);
            if (xmlBufferLength(m_state->in) == left) {
                // Not even its reference would go: that character is left out.
                const uchar lead = *xmlBufferContent(m_state->in);
                const int length = lead < 0xC0 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                xmlBufferShrink(m_state->in, unsigned(std::min(length, left)));
            }
        }
        m_state->take(out);
    }
}

void TextEncoder::finish(QByteArray &out) {
    m_carry.clear();
    if (!m_state)
        return;
#ifdef LIBXML_ICONV_ENABLED
    // A stateful encoding's last bits and its return to the first state.
    if (m_state->handler->iconv_out) {
        char rest[64];
        char *end = rest;
        size_t room = sizeof rest;
        if (iconv(m_state->handler->iconv_out, nullptr, nullptr, &end, &room) != size_t(-1))
            out.append(rest, end - rest);
    }
#endif
    // The library's own converters keep no state, and the international
    // ones end theirs after every step.
}

QByteArray TextInEncoding(const QByteArray &text, const QByteArray &encoding) {
    TextEncoder encoder(encoding);
    if (!encoder.converts())
        return text;
    QByteArray out = encoder.start();
    encoder.encode(text, out);
    encoder.finish(out);
    return out;
}
