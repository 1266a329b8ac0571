#pragma once

// Files from outside that the program must read with their entities
// replaced, or refuse whole: the same rows for every path that stores one.

#include <QByteArray>
#include <QTest>

namespace OutsideXml {

// The text that the accepted row's `&e;` stands for.
inline const QString Expanded = QStringLiteral("in\u00A0side");

// `body` under a document type of `root` that declares `declarations`, each
// on a line of its own.
inline QByteArray withDoctype(const QByteArray &root, const QByteArray &declarations,
                              const QByteArray &body) {
    return "<!DOCTYPE " + root + " [\n" + declarations + "\n]>\n" + body;
}

// A 20 kB entity referenced 20,000 times at each `&e;` of `body`: about
// 80 kB of file for every place, 400 million bytes once expanded.
inline QByteArray amplified(const QByteArray &root, QByteArray body) {
    return withDoctype(root, "<!ENTITY e \"" + QByteArray(20000, 'x') + "\">",
                       body.replace("&e;", QByteArray("&e;").repeated(20000)));
}

// Entities `l0` to `l8`, each ten of the one before: `&l8;` stands for
// 1,000,000,000 bytes in a few hundred.
inline QByteArray laughs() {
    QByteArray out = "<!ENTITY l0 \"xxxxxxxxxx\">";
    for (int i = 1; i <= 8; ++i)
        out += "\n<!ENTITY l" + QByteArray::number(i) + " \"" +
               ("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    return out;
}

// `count` empty attributes, " a0=\"\" a1=\"\" ...", for a start tag.
inline QByteArray attributes(int count, const char *prefix = "a") {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += " " + QByteArray(prefix) + QByteArray::number(i) + "=\"\"";
    return out;
}

// `count` namespace declarations, " xmlns:p0=\"u0\" ...", for a start tag.
inline QByteArray namespaces(int count, const char *prefix = "p") {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += " xmlns:" + QByteArray(prefix) + QByteArray::number(i) + "=\"u" + QByteArray::number(i) + "\"";
    return out;
}

// Columns "file" (bytes) and "accepted"; `body` has `&e;` wherever the
// entity is used, and its root is `root`.
inline void addRows(const QByteArray &root, const QByteArray &body) {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");
    const QByteArray declared = "<!ENTITY nbsp \"&#160;\">\n<!ENTITY e \"in&nbsp;side\">";
    QTest::newRow("internal entities") << withDoctype(root, declared, body) << true;
    QTest::newRow("amplified in an attribute")
        << withDoctype(root, declared + "\n" + laughs(),
                       QByteArray(body).replace("<" + root, "<" + root + " a=\"&l8;\""))
        << false;
    QTest::newRow("amplified in an attribute default")
        << withDoctype(root, declared + "\n" + laughs() + "\n<!ATTLIST " + root + " a CDATA \"&l8;\">", body)
        << false;
    QTest::newRow("declared by a parameter entity")
        << withDoctype(root, "<!ENTITY % p \"<!ENTITY e 'in&#38;#160;side'>\">\n%p;", body) << true;
    QTest::newRow("parameter entity inside another")
        << withDoctype(
               root, "<!ENTITY % p \"<!ENTITY e 'in&#38;#160;side'>\">\n<!ENTITY % q \"&#37;p;\">\n%q;", body)
        << false;
    QTest::newRow("external entity") << withDoctype(root, "<!ENTITY e SYSTEM \"secret.txt\">", body) << false;
    QTest::newRow("entity of an external DTD")
        << "<!DOCTYPE " + root + " PUBLIC \"-//Q//x\" \"x.dtd\">\n" + body << false;
    QTest::newRow("amplified entity") << amplified(root, body) << false;
    QTest::newRow("NUL") << QByteArray(body).replace("&e;", QByteArray("in\0side", 7)) << false;
}

} // namespace OutsideXml
