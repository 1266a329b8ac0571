/*
 * Runs a reference's math rule from the definition document against a character document on a
 * value stack. RunCalculation clears the stack, then takes each enter step in document order:
 * number and variable steps push a value, and any other function is applied to the stack by name
 * through operate. The first result step's output attribute then decides how the top value is
 * written. Two-value operations take the top value as their right operand, so step order matters.
 */
#include "model/document/StackCalculator.h"

#include "model/document/CharacterDocument.h"
#include "model/text/Text.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

QString DecimalText(double value) {
    // -0.0 compares equal to 0.0, so this turns it into +0. The shortest form that reads back the
    // same value is written, e.g. 0.1 as "0.1".
    if (value == 0.0)
        value = 0.0; // no "-0"
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace {
// Any NaN or infinity becomes 0, so it never reaches the stack.
double FiniteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}
} // namespace

double NumberOf(const QString &text) {
    return FiniteOrZero(LeadingNumberOf(text));
}

// With fewer than two values the stack is left alone. Otherwise all values fold into one, e.g. [2,
// 3, 4] becomes [9].
void CalculatorStack::AddStack() {
    if (values.size() < 2)
        return;
    double sum = 0;
    for (double v : std::as_const(values))
        sum += v;
    values = {sum};
}

void CalculatorStack::MultiplyStack() {
    if (values.size() < 2)
        return;
    double product = 1;
    for (double v : std::as_const(values))
        product *= v;
    values = {product};
}

void CalculatorStack::MinStack() {
    if (values.size() >= 2)
        values = {*std::min_element(values.cbegin(), values.cend())};
}

void CalculatorStack::MaxStack() {
    if (values.size() >= 2)
        values = {*std::max_element(values.cbegin(), values.cend())};
}

// On an empty stack nothing happens and the result is false. A lone value, or a zero top when
// zeroTopEmpties is set, replaces the whole stack with [0]. Otherwise the top two become
// combine(below, top), e.g. subtract on [10, 3] gives [7], and divide on [5, 0] gives [0].
bool CalculatorStack::combineTwo(bool zeroTopEmpties, double (*combine)(double below, double top)) {
    if (values.isEmpty())
        return false;
    if (values.size() == 1 || (zeroTopEmpties && values.last() == 0.0)) {
        values = {0.0};
        return false;
    }
    const double a = values.takeLast();
    const double b = values.takeLast();
    values.append(combine(b, a));
    return true;
}

void CalculatorStack::SubtractStack() {
    combineTwo(false, [](double b, double a) { return b - a; });
}

void CalculatorStack::DivideStack() {
    combineTwo(true, [](double b, double a) { return b / a; });
}

void CalculatorStack::ModStack() {
    combineTwo(true, [](double b, double a) {
        // Both operands are converted to int first. Since combineTwo rejects only a top of exactly
        // 0.0, a top that converts to 0 returns the dividend unchanged.
        const int ia = ClampToInt32(a);
        const int ib = ClampToInt32(b);
        // INT_MIN % -1 overflows; its remainder is 0.
        return ia == 0 ? double(ib) : ia == -1 ? 0.0 : double(ib % ia);
    });
}

void CalculatorStack::RoundStack() {
    if (!values.isEmpty())
        values.last() = std::round(values.last());
}

void CalculatorStack::IntegerStack() {
    if (!values.isEmpty())
        values.last() = std::floor(values.last());
}

void CalculatorStack::CeilStack() {
    if (!values.isEmpty())
        values.last() = std::ceil(values.last());
}

// Names match without regard to case. An unknown name returns false and leaves the stack as it
// was; RunCalculation ignores that result, so such steps do nothing.
bool CalculatorStack::operate(const QString &function) {
    static const struct {
        const char *name;
        void (CalculatorStack::*op)();
    } ops[] = {
        {"add", &CalculatorStack::AddStack},           {"multiply", &CalculatorStack::MultiplyStack},
        {"subtract", &CalculatorStack::SubtractStack}, {"divide", &CalculatorStack::DivideStack},
        {"mod", &CalculatorStack::ModStack},           {"min", &CalculatorStack::MinStack},
        {"max", &CalculatorStack::MaxStack},           {"round", &CalculatorStack::RoundStack},
        {"integer", &CalculatorStack::IntegerStack},   {"ceil", &CalculatorStack::CeilStack},
    };
    for (const auto &o : ops) {
        if (function.compare(QLatin1String(o.name), Qt::CaseInsensitive) == 0) {
            (this->*o.op)();
            return true;
        }
    }
    return false;
}

namespace {
// Only the first data element with that name, anywhere in the character, is used.
XmlNode savedEntry(const XmlDocument &character, const QString &name) {
    const QList<XmlNode> found =
        character.xpath(QStringLiteral("//data[@name=") + XPathLiteral(name) + QLatin1Char(']'));
    return found.isEmpty() ? XmlNode() : found.first();
}

QString firstChildValue(const XmlNode &node) {
    const XmlNode first = node.firstChild();
    return first ? first.value() : QString();
}

bool same(const QString &a, const char *b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace

double EntryValueOf(const XmlDocument &character, const QString &name) {
    const XmlNode entry = savedEntry(character, name);
    // A missing entry, or one with no child node, counts as 0.
    if (!entry || !entry.firstChild())
        return 0.0;
    const QString text = firstChildValue(entry);
    const QString symbol = entry.attribute(QStringLiteral("symbol"));
    // A saved value is what the user typed; the rule's own numbers are not.
    return symbol.isEmpty() ? FiniteOrZero(TypedNumberOf(text)) : double(TallyCount(text, symbol));
}

CalculationResult RunCalculation(const XmlDocument &definition, const XmlDocument &character,
                                 const QString &key, CalculatorStack &stack,
                                 const std::function<void(const XmlException &)> &variableFailure) {
    stack.clear();
    const QString rule = QStringLiteral("/gsystem/referenceblock/reference[@name=") + XPathLiteral(key) +
                         QStringLiteral("]/math/");
    const QList<XmlNode> steps = definition.xpath(rule + QStringLiteral("enter"));
    // A rule with no steps gives the value "0" without touching the result step.
    if (steps.isEmpty())
        return {CalculationResult::Value, QStringLiteral("0")};
    for (const XmlNode &step : steps) {
        const QString function = step.attribute(QStringLiteral("function"));
        if (same(function, "number")) {
            stack.push(NumberOf(firstChildValue(step)));
        } else if (same(function, "variable")) {
            // A step without a name is faulty; it counts as 0.
            double value = 0.0;
            if (step.firstChild()) {
                // A failed lookup goes to variableFailure when one is given and counts as 0; the
                // calculation goes on.
                try {
                    value = EntryValueOf(character, firstChildValue(step));
                } catch (const XmlException &e) {
                    if (variableFailure)
                        variableFailure(e);
                }
            }
            stack.push(value);
        } else {
            stack.operate(function);
        }
    }
    // This keeps top() valid when every step was an operation on an empty stack.
    if (stack.isEmpty())
        stack.push(0.0);

    const QList<XmlNode> results = definition.xpath(rule + QStringLiteral("result"));
    // Without a result step the value is computed but has no format.
    if (results.isEmpty())
        return {CalculationResult::NoFormat, {}};
    const QString output = results.first().attribute(QStringLiteral("output"));
    const double top = stack.top();
    if (same(output, "decimal"))
        return {CalculationResult::Value, DecimalText(top)};
    if (same(output, "integer")) {
        const XmlNode entry = savedEntry(character, key);
        // Integer output needs the saved entry named by the key itself. Without it the result is
        // empty. An entry with a symbol attribute keeps its decimal text instead.
        if (!entry)
            return {};
        if (!entry.attribute(QStringLiteral("symbol")).isEmpty())
            return {CalculationResult::Value, DecimalText(top)};
        return {CalculationResult::Value, QString::number(ClampToInt32(top))};
    }
    return {};
}
