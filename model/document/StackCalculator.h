#pragma once

// The calculator behind the Math button: the steps of a definition's
// calculation rule run on a stack of doubles, and the value left on top is
// shown as the rule's result asks.

#include "model/xml/Xml.h"

#include <QString>
#include <QVector>
#include <functional>

class CalculatorStack {
public:
    QVector<double> values; // the last value is the top

    void push(double v) { values.append(v); }
    void clear() { values.clear(); }
    bool isEmpty() const { return values.isEmpty(); }
    double top() const { return values.isEmpty() ? 0.0 : values.last(); }

    // Fold the whole stack into one value.
    void AddStack();
    void MultiplyStack();
    void MinStack();
    void MaxStack();
    // Combine the two top values, the one pushed first on the left.
    void SubtractStack();
    void DivideStack();
    void ModStack();
    // Replace the top.
    void RoundStack();
    void IntegerStack();
    void CeilStack();

    // Runs one step by its function name (letter case ignored); unknown
    // names do nothing. False when the name is none of the ten operations.
    bool operate(const QString &function);

private:
    // Pops the top and the value below and pushes combine(below, top); one
    // value, or a zero top when `zeroTopEmpties`, leaves the single value 0.
    bool combineTwo(bool zeroTopEmpties, double (*combine)(double below, double top));
};

// A double as decimal text: the shortest form that reads back the same.
QString DecimalText(double value);
// A rule's number read as a double, "." its decimal point; 0 when it is not
// a number.
double NumberOf(const QString &text);

struct CalculationResult {
    enum Outcome { Value, NoFormat, NoValue };
    Outcome outcome = NoValue;
    QString text; // the text for the value field when outcome is Value
};

// The value of the saved entry named `name` in the character document: a
// tally's count, or its text as a number as the user typed it
// (TypedNumberOf); 0 when there is none. Throws XmlException.
double EntryValueOf(const XmlDocument &character, const QString &name);

// Runs the rule of `key` in the definition against the saved character
// document. `stack` is emptied first and holds what the steps left. Throws
// XmlException (the caller reports it); a failed variable look-up counts as
// 0 and is reported through `variableFailure`.
CalculationResult RunCalculation(const XmlDocument &definition, const XmlDocument &character,
                                 const QString &key, CalculatorStack &stack,
                                 const std::function<void(const XmlException &)> &variableFailure = {});
