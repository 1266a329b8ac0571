#pragma once

// Files from outside that the program must read with their entities
// replaced, or refuse whole: the same rows for every path that stores one.

#include <QByteArray>
#include <QtTest>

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

// Columns "file" (bytes) and "accepted"; `body` has `&e;` wherever the
// entity is used, and its root is `root`.
inline void addRows(const QByteArray &root, const QByteArray &body) {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("internal entities")
        << withDoctype(root, "<!ENTITY nbsp \"&#160;\">\n<!ENTITY e \"in&nbsp;side\">", body) << true;
    QTest::newRow("external entity") << withDoctype(root, "<!ENTITY e SYSTEM \"secret.txt\">", body) << false;
    QTest::newRow("entity of an external DTD")
        << "<!DOCTYPE " + root + " PUBLIC \"-//Q//x\" \"x.dtd\">\n" + body << false;
    QTest::newRow("amplified entity") << amplified(root, body) << false;
    QTest::newRow("NUL") << QByteArray(body).replace("&e;", QByteArray("in\0side", 7)) << false;
}

} // namespace OutsideXml
