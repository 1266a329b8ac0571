/*
 * Tests the quoting helpers that build SQL and XPath text, the position of the first quote in a
 * string, and how the dialog layer behaves in tests. The last two slots check that an unscripted
 * question fails the test with a cancel answer, and what request ShowMessage makes.
 */
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "support/TestMain.h"

#include <QWidget>

class TestHelpers : public QObject {
    Q_OBJECT

private slots:
    // SQLQuote doubles each apostrophe and leaves every other character, double quotes and LIKE
    // wildcards included, as it is.
    void sqlQuote_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "abc"
                               << "abc";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("two in a row") << "''"
                                      << "''''";
        QTest::newRow("name") << "O'Brien"
                              << "O''Brien";
        QTest::newRow("double quote untouched") << "a\"b%_"
                                                << "a\"b%_";
    }
    void sqlQuote() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(SQLQuote(in), out);
    }

    void firstQuotePos_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<int>("pos");
        // Positions count from 1, so a quote at the start is 1; -1 means there is no quote.
        QTest::newRow("none") << "abc" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("middle quotation mark") << "a\"b" << 2;
        QTest::newRow("leading apostrophe") << "'x" << 1;
    }
    void firstQuotePos() {
        QFETCH(QString, in);
        QFETCH(int, pos);
        QCOMPARE(FirstQuotePos(in), pos);
    }

    // Text without quotes goes in single quotes. Otherwise XPathLiteral splits the text at each
    // quote into concat pieces, writing an apostrophe as "'" and a double quote as '"'. Empty
    // pieces at the ends are kept, as the lone apostrophe shows.
    void xpathLiteral_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << ""
                               << "''";
        QTest::newRow("plain") << "abc"
                               << "'abc'";
        QTest::newRow("O'Brien") << "O'Brien"
                                 << "concat('O', \"'\", 'Brien')";
        QTest::newRow("lone apostrophe") << "'"
                                         << "concat('', \"'\", '')";
        QTest::newRow("ends with quotation mark") << "say\""
                                                  << "concat('say', '\"', '')";
        QTest::newRow("both kinds") << "a'b\"c"
                                    << "concat('a', \"'\", 'b', '\"', 'c')";
    }
    void xpathLiteral() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(XPathLiteral(in), out);
    }

    // A dialog that a test did not script fails it at once with its text,
    // and is answered as if cancelled, where the real one would wait.
    void unscriptedDialogsFailTheTest() {
        // The expected failure absorbs the failure the unscripted dialog raises; its answer is the
        // second button, No.
        QEXPECT_FAIL("", "a question no test scripted", Continue);
        const QString answer = Dialogs::confirm(nullptr, QStringLiteral("Replace it?"), QString(),
                                                {QStringLiteral("Yes"), QStringLiteral("No")});
        QCOMPARE(answer, QStringLiteral("No"));
        // An expected failure does not count as failed.
        QVERIFY(!QTest::currentTestFailed());
    }

    void showMessageIsASheetWithOkay() {
        Dialogs::ScriptedScope dialogs;
        QWidget window;
        // Given a parent window, the message becomes a sheet on it with a single Okay button and
        // no title or explanation.
        ShowMessage(QStringLiteral("Hello"), &window);
        QCOMPARE(dialogs->requests().size(), 1);
        const Dialogs::Request &r = dialogs->requests().first();
        QCOMPARE(r.kind, Dialogs::Request::MessageSheet);
        QCOMPARE(r.parent.data(), &window);
        QCOMPARE(r.text, QStringLiteral("Hello"));
        QCOMPARE(r.buttons, QStringList{QStringLiteral("Okay")});
        QVERIFY(r.explanation.isEmpty());
        QVERIFY(r.title.isEmpty());
    }
};

QM_TEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
