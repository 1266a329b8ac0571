/*
 * Checks the stack calculator (RunCalculation) and the reference page builder (ReferencePageHtml)
 * on small definition documents built in memory. ruleOf places math content under the label "K",
 * and steps turns a comma-separated program into <enter> elements. stackRules compares both the
 * result text and the values left on the CalculatorStack. outputs compares the outcome kind and
 * text against an optional character document. referencePage compares the whole HTML page made
 * from reference entries named "L".
 */
#include "core/ReportedDocument.h"
#include "entry/ReferencePage.h"
#include "model/document/StackCalculator.h"
#include "model/xml/Xml.h"
#include "support/TestMain.h"

// The calculation rules and reference pages of a definition, without a window.
class TestCalculator : public QObject {
    Q_OBJECT

    // A definition whose label "K" has the given math content.
    static XmlDocument ruleOf(const QString &math) {
        // The math text is pasted in unescaped, so it must already be well-formed XML.
        return XmlDocument::parse(
            QStringLiteral("<gsystem name=\"T\"><referenceblock><reference name=\"K\">") + math +
            QStringLiteral("</reference></referenceblock></gsystem>"));
    }

    // "number 7, number 2, subtract" as enter elements.
    static QString steps(const QString &program) {
        // Qt::SkipEmptyParts drops empty pieces, so a trailing comma adds no step.
        QString out;
        for (const QString &step : program.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // After trimming, the step is split on single spaces. parts.value(1) gives an empty
            // string when there is no argument. For example, "number 7" becomes <enter
            // function="number">7</enter> and "subtract" becomes <enter
            // function="subtract"></enter>.
            const QStringList parts = step.trimmed().split(QLatin1Char(' '));
            out += QStringLiteral("<enter function=\"%1\">%2</enter>").arg(parts[0], parts.value(1));
        }
        return out;
    }

private slots:
    void stackRules_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("result");
        // The values left on the stack, earlier entries first. In "subtract keeps below", only the
        // top two values 2 and 3 are combined into -1, and the 1 beneath them stays in place.
        QTest::addColumn<QList<double>>("stack");
        using L = QList<double>;
        QTest::newRow("subtract") << "number 7, number 2, subtract"
                                  << "5" << L{5};
        QTest::newRow("divide") << "number 7, number 2, divide"
                                << "3.5" << L{3.5};
        QTest::newRow("subtract keeps below") << "number 1, number 2, number 3, subtract"
                                              << "-1" << L{1, -1};
        // add, multiply, min and max fold the whole stack into one value: 2*3*4 leaves just 24.
        QTest::newRow("multiply folds") << "number 2, number 3, number 4, multiply"
                                        << "24" << L{24};
        QTest::newRow("add folds") << "number 2, number 3, number 4, add"
                                   << "9" << L{9};
        QTest::newRow("min") << "number 4, number 9, number 1, min"
                             << "1" << L{1};
        QTest::newRow("max") << "number 4, number 9, number 1, max"
                             << "9" << L{9};
        // Dividing by zero replaces the entire stack with a single 0, including the 5 that was not
        // an operand.
        QTest::newRow("divide by zero drops all") << "number 5, number 3, number 0, divide"
                                                  << "0" << L{0};
        QTest::newRow("mod") << "number 7, number 3, mod"
                             << "1" << L{1};
        // The result takes the sign of the left operand, as fmod does: -7 mod 3 gives -1.
        QTest::newRow("mod sign of left") << "number -7, number 3, mod"
                                          << "-1" << L{-1};
        QTest::newRow("mod by fraction") << "number 7, number 0.25, mod"
                                         << "7" << L{7};
        QTest::newRow("mod by zero") << "number 7, number 0, mod"
                                     << "0" << L{0};
        QTest::newRow("integer") << "number 2.5, integer"
                                 << "2" << L{2};
        // "integer" rounds down, so -2.5 gives -3. ClampToInt32 truncates toward zero instead.
        QTest::newRow("integer negative") << "number -2.5, integer"
                                          << "-3" << L{-3};
        QTest::newRow("ceil") << "number 2.1, ceil"
                              << "3" << L{3};
        QTest::newRow("round") << "number 2.5, round"
                               << "3" << L{3};
        // With a single value, add and max keep it, while subtract, divide and mod leave 0.
        QTest::newRow("add one value") << "number 4, add"
                                       << "4" << L{4};
        QTest::newRow("max one value") << "number 4, max"
                                       << "4" << L{4};
        QTest::newRow("subtract one value") << "number 4, subtract"
                                            << "0" << L{0};
        QTest::newRow("divide one value") << "number 4, divide"
                                          << "0" << L{0};
        QTest::newRow("mod one value") << "number 4, mod"
                                       << "0" << L{0};
        QTest::newRow("only add") << "add"
                                  << "0" << L{0};
        // Unknown function names are skipped without error, and a run with nothing usable still
        // yields the value 0.
        QTest::newRow("unknown steps") << "square 3, cube"
                                       << "0" << L{0};
        QTest::newRow("unknown skipped") << "number 3, square, number 4, add"
                                         << "7" << L{7};
        QTest::newRow("names ignore case") << "NUMBER 3, Number 4, ADD"
                                           << "7" << L{7};
        // A non-numeric argument leaves only the 2 to be added, so the sum is 2.
        QTest::newRow("not a number") << "number abc, number 2, add"
                                      << "2" << L{2};
    }
    void stackRules() {
        QFETCH(QString, program);
        QFETCH(QString, result);
        QFETCH(QList<double>, stack);
        CalculatorStack s;
        // The character document is empty here, and s collects whatever values the rule leaves
        // behind.
        const CalculationResult r = RunCalculation(
            ruleOf("<math>" + steps(program) + "<result output=\"decimal\"/></math>"), XmlDocument(), "K", s);
        QCOMPARE(r.outcome, CalculationResult::Value);
        QCOMPARE(r.text, result);
        QCOMPARE(QList<double>(s.values.cbegin(), s.values.cend()), stack);
    }

    // Variables and output formats against a saved character document.
    void outputs_data() {
        QTest::addColumn<QString>("math");
        QTest::addColumn<QString>("character");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text");
        // Data with symbol "|" is read as a tally: "|||" counts as 3 and "-||" as -2. Str is plain
        // text read as 14. The data named K has the same name as the rule's label.
        const QString saved =
            QStringLiteral("<character><datablock name=\"B\"><data name=\"HP\" symbol=\"|\">|||</data>"
                           "<data name=\"Neg\" symbol=\"|\">-||</data><data name=\"Str\">14</data>"
                           "<data name=\"Blank\"></data><data name=\"K\">x</data></datablock></character>");
        // Here the character's K data carries a tally symbol, and that changes how integer output
        // is shown.
        const QString talliedK = QStringLiteral(
            "<character><datablock name=\"B\"><data name=\"K\" symbol=\"|\"/></datablock></character>");
        // V, F and N are the outcome kinds, cast to int so they fit the int column.
        const int V = CalculationResult::Value, F = CalculationResult::NoFormat,
                  N = CalculationResult::NoValue;
        QTest::newRow("tally variable")
            << steps("variable HP") + "<result output='decimal'/>" << saved << V << "3";
        QTest::newRow("negative tally")
            << steps("variable Neg") + "<result output='decimal'/>" << saved << V << "-2";
        QTest::newRow("plain variable")
            << steps("variable Str, number 2, divide") + "<result output='decimal'/>" << saved << V << "7";
        // A variable missing from the character counts as 0, so the sum is 1. The blank variable
        // likewise gives 0.
        QTest::newRow("missing variable")
            << steps("variable Nobody, number 1, add") + "<result output='decimal'/>" << saved << V << "1";
        QTest::newRow("empty variable")
            << steps("variable Blank") + "<result output='decimal'/>" << saved << V << "0";
        QTest::newRow("no steps, no result") << "<math/>" << saved << V << "0";
        // Steps with no result element give NoFormat and empty text, while an unknown output name
        // gives NoValue.
        QTest::newRow("no result") << steps("number 1") << saved << F << "";
        QTest::newRow("unknown output") << steps("number 1") + "<result output='roman'/>" << saved << N << "";
        QTest::newRow("integer output")
            << steps("number 2.7") + "<result output='integer'/>" << saved << V << "2";
        // The character column is empty, so integer output has no value to show.
        QTest::newRow("integer never saved") << steps("number 2.7") + "<result output='integer'/>"
                                             << "" << N << "";
        // Because K is tallied in the character, integer output still shows 2.5 rather than 2.
        QTest::newRow("integer tally shows decimal")
            << steps("number 2.5") + "<result output='integer'/>" << talliedK << V << "2.5";
        // Only the first result element is used, so decimal output wins over the later integer
        // one.
        QTest::newRow("first result counts")
            << steps("number 2.5") + "<result output='decimal'/><result output='integer'/>" << saved << V
            << "2.5";
    }
    void outputs() {
        QFETCH(QString, math);
        QFETCH(QString, character);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        // Rows that already start with <math, such as "<math/>", are used as they stand. All
        // others are wrapped in a math element.
        if (!math.startsWith(QLatin1String("<math")))
            math = QStringLiteral("<math>") + math + QStringLiteral("</math>");
        // An empty character column means a default-constructed document.
        const XmlDocument ch = character.isEmpty() ? XmlDocument() : XmlDocument::parse(character);
        CalculatorStack s;
        const CalculationResult r = RunCalculation(ruleOf(math), ch, "K", s);
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(r.text, text);
    }

    void conversions() {
        // Conversion truncates toward zero, clamps to INT_MAX when out of range, and maps NaN to
        // 0.
        QCOMPARE(ClampToInt32(2.9), 2);
        QCOMPARE(ClampToInt32(-2.9), -2);
        QCOMPARE(ClampToInt32(1e12), INT_MAX);
        QCOMPARE(ClampToInt32(std::nan("")), 0);
        // DecimalText prints enough digits to give back the exact double, and prints negative zero
        // as "0".
        QCOMPARE(DecimalText(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
        QCOMPARE(DecimalText(-0.0), QStringLiteral("0"));
        // NumberOf reads the leading number, ignoring the space before it and the unit after it.
        QCOMPARE(NumberOf(QStringLiteral(" 3 kg")), 3.0);
    }

    void referencePage_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("body");
        const QString A = QStringLiteral("<article title=\"reference\">");
        const QString span =
            QStringLiteral("<span style=\"white-space:pre-wrap;font-family:'Face', sans-serif;"
                           "color:#000000;font-size:10px;\">");
        const QString links = QStringLiteral(
            "<p><span style=\"font-family:Face, sans-serif;font-size:10px;overflow-wrap:anywhere\">");
        // A reference with neither runs nor links yields an empty body, not even an article
        // element.
        QTest::newRow("nothing") << "<reference name=\"L\" tooltip=\"t\"/>"
                                 << "";
        QTest::newRow("runs only") << "<reference name=\"L\"><sr>One</sr></reference>"
                                   << A + span + "One</span></article>";
        // Links come after an empty article element, inside one paragraph, each followed by <br
        // />. A link with no text uses its url as the caption.
        QTest::newRow("links only, captions")
            << "<reference name=\"L\"><link url=\"a.html\"/><link url=\"http://x/\">Rules</link></reference>"
            << "<article title=\"reference\"/>" + links +
                   "<a href=\"a.html\">a.html</a><br /><a href=\"http://x/\">Rules</a><br /></span></p>";
        // Both references named "L" are rendered, in document order, each in its own span.
        QTest::newRow("two references of one name")
            << "<reference name=\"L\"><sr>One</sr></reference><reference name=\"L\"><sr>Two</sr></reference>"
            << A + span + "One</span>" + span + "Two</span></article>";
    }
    void referencePage() {
        QFETCH(QString, reference);
        QFETCH(QString, body);
        const XmlDocument gs = XmlDocument::parse(QStringLiteral("<gsystem name=\"T\"><referenceblock>") +
                                                  reference + QStringLiteral("</referenceblock></gsystem>"));
        const QString head = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                            "content=\"text/html; charset=UTF-8\"></head><body>");
        // The index is built from the whole definition, and the page for "L" uses the font "Face".
        // The full page, head included, must match exactly.
        QCOMPARE(ReferencePageHtml(ReferenceIndex(gs), "L", "Face"), head + body + "</body></html>");
    }
};

QM_TEST_MAIN(TestCalculator)
#include "tst_calculator.moc"
