// The listing of a group file builds only what it shows, and shows what
// reading the whole file shows: held against the file read whole on
// generated files.

#include "model/transfer/GroupFile.h"
#include "support/ModelTestMain.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

// Children of a character that hide a name or campaign from a reader that
// looks too deep, or split the text a reader takes.
const QStringList Children{
    QStringLiteral("<data>x</data>"),
    QStringLiteral("<data><name>Deep</name><campaign>Deep</campaign></data>"),
    QStringLiteral("<journal name=\"n\"><sr b=\"f\">text &amp; more</sr></journal>"),
    QStringLiteral("<image title=\"t\">AAAA\nBBBB</image>"),
    QStringLiteral("<!-- <name>Commented</name> -->"),
    QStringLiteral("<?pi <name>Processed</name>?>"),
    QStringLiteral("<![CDATA[<name>Quoted</name>]]>"),
    QStringLiteral("loose text"),
    QStringLiteral("<name/>"),
    QStringLiteral("<name><!-- c --></name>"),
    QStringLiteral("<name>Ann</name>"),
    QStringLiteral("<name><b>Bold</b>Ann</name>"),
    QStringLiteral("<name>A<b/>nn</name>"),
    QStringLiteral("<name><![CDATA[C&D]]></name>"),
    QStringLiteral("<name>&lt;Ann&gt;</name>"),
    QStringLiteral("<p:name xmlns:p=\"urn:p\">Prefixed</p:name>"),
    QStringLiteral("<campaign>North</campaign>"),
    QStringLiteral("<campaign>\n  </campaign>"),
    QStringLiteral("<campaign><data>South</data>West</campaign>"),
    QStringLiteral("<datablock><data><data><name>Deeper</name></data></data></datablock>"),
    QStringLiteral("<character><name>Nested</name></character>"),
};

// Builds the text of a random group file: a root holding 0 to 11 character elements, each with 0
// to 6 children drawn from Children. The same generator state always gives the same text.
QString groupFile(QRandomGenerator &random, bool documentType) {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // Only these files declare the entity n. That is why entity references are added below only
    // when documentType is set.
    if (documentType)
        text += QStringLiteral("<!DOCTYPE root [<!ENTITY n \"<name>Entity</name>\">]>\n");
    text += QStringLiteral("<root>");
    // bounded(12) yields 0 to 11, so some files have an empty root and must list nothing.
    for (int c = int(random.bounded(12)); c > 0; --c) {
        // About one character in five is preceded by an other element holding a name, which must
        // not be listed.
        text += random.bounded(5) == 0 ? QStringLiteral("\n<other><name>Not one</name></other>") : QString();
        text += QStringLiteral("\n<character>");
        for (int k = int(random.bounded(7)); k > 0; --k) {
            text += Children.at(int(random.bounded(Children.size())));
            // About one child in four is followed by a reference to n, half of the time bare among
            // the children and half of the time wrapped in a data element.
            if (documentType && random.bounded(4) == 0)
                text += random.bounded(2) ? QStringLiteral("&n;") : QStringLiteral("<data>&n;</data>");
        }
        text += QStringLiteral("</character>");
    }
    return text + QStringLiteral("\n</root>\n");
}

} // namespace

class TestGroupListing : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a fresh database.
    void init() { QmTest::useFreshDatabase(); }

    void listingShowsWhatTheWholeFileHolds() {
        // The fixed seed makes all 400 files the same on every run.
        QRandomGenerator random(58);
        const QString path = QDir(QmTest::homeFolder()).filePath(QStringLiteral("group.xml"));
        for (int i = 0; i < 400; ++i) {
            // Every fourth file (i = 0, 4, 8, ...) carries the DOCTYPE and its entity references.
            const QString text = groupFile(random, i % 4 == 0);
            QFile file(path);
            // Truncate stops a shorter file from keeping the tail of the one written before it.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text.toUtf8());
            file.close();

            QList<GroupEntry> whole;
            // The reference reading parses the whole text with whitespace kept. It then takes the
            // first name and campaign text of each character directly under the root.
            const XmlDocument read = XmlDocument::parseLarge(text.toUtf8(), XmlDocument::KeepWhitespace);
            for (const XmlNode &character : read.root().childElements(QStringLiteral("character")))
                whole.append({.name = Transfer::firstChildText(character, QStringLiteral("name")),
                              .campaign = Transfer::firstChildText(character, QStringLiteral("campaign"))});
            // Reads the file from disk, not the text in memory, so both readings see the same
            // bytes.
            const TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
            QVERIFY2(listed.ok(), qPrintable(listed.error.xml.longText()));
            // Sizes are compared first, which keeps the index loop below in range for both lists.
            QCOMPARE(listed.value->size(), whole.size());
            for (qsizetype k = 0; k < whole.size(); ++k) {
                QCOMPARE(listed.value->at(k).name, whole.at(k).name);
                QCOMPARE(listed.value->at(k).campaign, whole.at(k).campaign);
            }
        }
    }
};

QM_MODEL_TEST_MAIN(TestGroupListing)
#include "tst_grouplisting.moc"
