// Which words the checker marks, what it suggests, and the words the user
// ignores or learns.

#include "model/spelling/SpellChecker.h"
#include "support/ModelTestMain.h"

#include <QDir>
#include <QFile>

namespace {

// Each test builds a SpellChecker through english(), which uses the system dictionary folders, the
// en_US language and a learnt-word list under the test home folder. marked() turns the returned
// spans back into word strings so results compare as text. init() deletes that list before every
// test, so words learnt in one test never carry into another.
QString listPath() {
    return QDir(QmTest::homeFolder()).filePath(QStringLiteral("words/learnt.txt"));
}

std::unique_ptr<SpellChecker> english() {
    return std::make_unique<SpellChecker>(SpellChecker::systemFolders(), QStringLiteral("en_US"), listPath());
}

// Each span is a start index and length into text, so mid() recovers the word, in the order
// misspellings() returns them.
QStringList marked(const SpellChecker &checker, const QString &text) {
    QStringList out;
    for (const TextSpan &span : checker.misspellings(text))
        out.append(text.mid(span.start, span.length));
    return out;
}

} // namespace

class TestSpellChecker : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(listPath()); }

    void marks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("misspelled");
        QTest::newRow("one wrong of two") << "Hello wrold" << QStringList{"wrold"};
        QTest::newRow("apostrophes and punctuation") << "Don't stop, teh end." << QStringList{"teh"};
        // Words containing digits are skipped even when they are not dictionary words.
        QTest::newRow("digits") << "Room 12b and abc123" << QStringList();
        QTest::newRow("capitals") << "NPC and HQX are fine" << QStringList();
        // Web and mail addresses are left unmarked although they contain misspelled parts.
        QTest::newRow("web address") << "see https://exmaple.com/wrold and www.exmaple.org" << QStringList();
        QTest::newRow("mail address") << "write to someone@exmaple.org or mailto:nobdy@x.io" << QStringList();
        // An initial capital does not exempt a word, unlike the all-capitals words above.
        QTest::newRow("capitalised") << "Hello Wrold" << QStringList{"Wrold"};
    }
    void marks() {
        QFETCH(QString, text);
        QFETCH(QStringList, misspelled);
        const auto checker = english();
        QVERIFY2(checker->hasDictionary(), "the en_US dictionary (hunspell-en-us) is missing");
        QCOMPARE(marked(*checker, text), misspelled);
    }

    void spansAreWhereTheWordsAre() {
        const auto checker = english();
        // In "ab wrold teh", "wrold" starts at index 3 with length 5 and "teh" at index 9 with
        // length 3; "ab" is accepted.
        QCOMPARE(checker->misspellings(u"ab wrold teh"), (QList<TextSpan>{{3, 5}, {9, 3}}));
    }

    void suggestions() {
        const auto checker = english();
        const QStringList offered = checker->suggestions(QStringLiteral("wrold"));
        QVERIFY(offered.size() <= 6 && !offered.isEmpty());
        QVERIFY2(offered.contains(QStringLiteral("world")), qPrintable(offered.join(QLatin1Char(','))));
        // With no count given, at most six suggestions come back; the second argument caps them,
        // here at one.
        QCOMPARE(checker->suggestions(QStringLiteral("wrold"), 1).size(), 1);
    }

    // Ignored words count for this checker only; learnt ones are kept.
    void ignoredAndLearnt() {
        {
            const auto checker = english();
            checker->ignore(QStringLiteral("Zorbo"));
            QVERIFY(checker->learn(QStringLiteral("Quillmoorish")));
            QVERIFY(checker->learn(QStringLiteral("Ylvaine")));
            QCOMPARE(marked(*checker, QStringLiteral("Zorbo Quillmoorish Ylvaine")), QStringList());
        }
        // A fresh checker reloads learnt words from the file, but the ignored "Zorbo" is marked
        // again.
        const auto later = english();
        QCOMPARE(marked(*later, QStringLiteral("Zorbo Quillmoorish Ylvaine")), QStringList{"Zorbo"});
        QFile list(listPath());
        QVERIFY(list.open(QIODevice::ReadOnly));
        // Learnt words are stored one per line in the order learnt, each ending with a newline.
        QCOMPARE(list.readAll(), QByteArray("Quillmoorish\nYlvaine\n"));
    }

    void languageFallsBackToEnglish() {
        // Unknown language with an empty list path; the checker falls back to en_US and still
        // marks words.
        const SpellChecker checker(SpellChecker::systemFolders(), QStringLiteral("xx_YY"), QString());
        QCOMPARE(checker.language(), QStringLiteral("en_US"));
        QCOMPARE(marked(checker, QStringLiteral("wrold")), QStringList{"wrold"});
    }

    void withoutDictionaryNothingIsMarked() {
        // Searching only the test home folder finds no dictionary, so nothing is marked and no
        // suggestions are offered.
        const SpellChecker checker({QmTest::homeFolder()}, QStringLiteral("en_US"), QString());
        QVERIFY(!checker.hasDictionary());
        QCOMPARE(checker.misspellings(u"wrold teh"), QList<TextSpan>());
        QVERIFY(checker.suggestions(QStringLiteral("wrold")).isEmpty());
    }
};

QM_MODEL_TEST_MAIN(TestSpellChecker)
#include "tst_spellchecker.moc"
