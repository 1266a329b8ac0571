#pragma once

// The spelling of words in the user's language (Hunspell dictionaries),
// with words the user ignored for this run or learnt for good.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

class Hunspell;

// A stretch of text: where it starts and how long it is.
struct TextSpan {
    int start = 0;
    int length = 0;
    bool operator==(const TextSpan &) const = default;
};

class SpellChecker {
public:
    // The dictionary of `language` ("en_US") found in one of `folders`; when
    // there is none, the one of en_US. `personalList` is the file of learnt
    // words, one a line; a missing or unreadable one is an empty list.
    SpellChecker(const QStringList &folders, const QString &language, QString personalList);
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    // Where Debian keeps its dictionaries.
    static QStringList systemFolders();

    // Without a dictionary nothing is ever marked.
    bool hasDictionary() const { return m_dictionary != nullptr; }
    // The language of the dictionary in use; empty without one.
    QString language() const { return m_language; }

    bool isCorrect(const QString &word) const;
    // At most `count` suggestions for a misspelled word, best first.
    QStringList suggestions(const QString &word, int count = 6) const;
    // Not marked again for as long as this checker lives.
    void ignore(const QString &word);
    // Not marked again, kept in the personal list; false when the list
    // could not be written (the word still counts for this run).
    bool learn(const QString &word);

    // The misspelled words of `text`. Words with digits, words in capitals
    // and web and mail addresses are never marked.
    QList<TextSpan> misspellings(QStringView text) const;

private:
    std::string encoded(const QString &word) const;
    QString decoded(const std::string &text) const;

    std::unique_ptr<Hunspell> m_dictionary;
    QString m_language;
    bool m_utf8 = true;
    QString m_personalList;
    QSet<QString> m_accepted; // ignored and learnt
    mutable QHash<QString, bool> m_known;
};
