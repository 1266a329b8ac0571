/*
 * Checks spelling against a Hunspell dictionary found in the given folders, falling back to en_US,
 * together with a personal word list kept in a file. Words go to Hunspell in the dictionary's
 * encoding, either UTF-8 or Latin-1, and each answer is remembered in m_known. misspellings splits
 * text at word boundaries and skips addresses, words with digits and words in capitals. It returns
 * the spans of the other words that isCorrect rejects. learn accepts a word at once and rewrites
 * the list file with the word appended.
 */
#include "model/spelling/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <hunspell/hunspell.hxx>

namespace {

// The files of a language's dictionary, when a folder holds both.
bool findDictionary(const QStringList &folders, const QString &language, QString *aff, QString *dic) {
    // The first folder holding both the .aff and the .dic wins; a folder with only one of them is
    // passed over.
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QString a = dir.filePath(language + QStringLiteral(".aff"));
        const QString d = dir.filePath(language + QStringLiteral(".dic"));
        if (QFileInfo(a).isFile() && QFileInfo(d).isFile()) {
            *aff = a;
            *dic = d;
            return true;
        }
    }
    return false;
}

bool hasDigit(QStringView word) {
    for (const QChar c : word)
        if (c.isDigit())
            return true;
    return false;
}

// True only when nothing is lowercase and at least one letter is present: "NASA" and "A1" pass,
// "123" and "NaSA" do not.
bool inCapitals(QStringView word) {
    bool letters = false;
    for (const QChar c : word) {
        if (c.isLower())
            return false;
        letters = letters || c.isLetter();
    }
    return letters;
}

} // namespace

SpellChecker::SpellChecker(const QStringList &folders, const QString &language, QString personalList)
    : m_personalList(std::move(personalList)) {
    QString aff;
    QString dic;
    QString found = language;
    // When the asked language has no dictionary, en_US is tried; with neither, m_dictionary stays
    // null and every word counts as correct.
    if (!findDictionary(folders, found, &aff, &dic)) {
        found = QStringLiteral("en_US");
        if (!findDictionary(folders, found, &aff, &dic))
            found.clear();
    }
    if (!found.isEmpty()) {
        m_dictionary = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                  QFile::encodeName(dic).constData());
        m_language = found;
        m_utf8 = QString::fromLatin1(m_dictionary->get_dict_encoding().c_str())
                     .compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0;
    }
    QFile list(m_personalList);
    // Each trimmed, non-empty line is accepted; a missing or unreadable list leaves only the
    // dictionary.
    if (!m_personalList.isEmpty() && list.open(QIODevice::ReadOnly)) {
        const QStringList words = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : words)
            if (!line.trimmed().isEmpty())
                m_accepted.insert(line.trimmed());
    }
}

SpellChecker::~SpellChecker() = default;

QStringList SpellChecker::systemFolders() {
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
            QStringLiteral("/usr/share/myspell/dicts")};
}

// Dictionaries in another encoding than UTF-8 are taken as Latin-1, the
// other encoding Qt converts without help; a word it cannot hold is correct.
std::string SpellChecker::encoded(const QString &word) const {
    return m_utf8 ? word.toStdString() : word.toLatin1().toStdString();
}

QString SpellChecker::decoded(const std::string &text) const {
    return m_utf8 ? QString::fromStdString(text) : QString::fromLatin1(text.c_str());
}

bool SpellChecker::isCorrect(const QString &word) const {
    // m_accepted is checked before the cache, so a word ignored or learned after a cached false
    // answer is correct at once.
    if (!m_dictionary || m_accepted.contains(word))
        return true;
    const auto known = m_known.constFind(word);
    if (known != m_known.constEnd())
        return known.value();
    const bool correct = m_dictionary->spell(encoded(word));
    m_known.insert(word, correct);
    return correct;
}

QStringList SpellChecker::suggestions(const QString &word, int count) const {
    QStringList out;
    if (!m_dictionary)
        return out;
    // Hunspell's whole list is made and then cut to `count`; a count of 0 or less gives an empty
    // list.
    for (const std::string &s : m_dictionary->suggest(encoded(word))) {
        if (out.size() >= count)
            break;
        out.append(decoded(s));
    }
    return out;
}

void SpellChecker::ignore(const QString &word) {
    m_accepted.insert(word);
}

bool SpellChecker::learn(const QString &word) {
    m_accepted.insert(word);
    if (m_personalList.isEmpty())
        return false;
    // The whole list is read and written back with the word appended, a newline first if the file
    // lacked one. The word stays accepted in memory even when saving fails; without a list path
    // the result is false.
    QDir().mkpath(QFileInfo(m_personalList).absolutePath());
    QFile earlier(m_personalList);
    QByteArray content = earlier.open(QIODevice::ReadOnly) ? earlier.readAll() : QByteArray();
    earlier.close();
    if (!content.isEmpty() && !content.endsWith('\n'))
        content.append('\n');
    content.append(word.toUtf8()).append('\n');
    QSaveFile file(m_personalList);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

QList<TextSpan> SpellChecker::misspellings(QStringView text) const {
    QList<TextSpan> out;
    if (!m_dictionary || text.isEmpty())
        return out;
    // Addresses are not words: whatever they hold is left alone.
    static const QRegularExpression addresses(
        QStringLiteral(
            "(?:\\b[a-z][a-z0-9+.-]*://|\\bwww\\.|\\bmailto:)\\S+|[^\\s@<>()]+@[^\\s@<>()]+\\.[^\\s@<>()]+"),
        QRegularExpression::CaseInsensitiveOption);
    // Address matches are gathered first over an owned copy, which both the expression and the
    // boundary finder read.
    const QString owned = text.toString();
    QList<TextSpan> skipped;
    for (auto it = addresses.globalMatch(owned); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        skipped.append({int(m.capturedStart()), int(m.capturedLength())});
    }
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, owned);
    qsizetype start = 0;
    while (start < owned.size()) {
        const qsizetype end = words.toNextBoundary();
        if (end < 0)
            break;
        const QStringView word = QStringView(owned).mid(start, end - start);
        // A piece is a word only when the finder ends an item there and it begins with a letter,
        // so spaces and punctuation are passed over.
        const bool isWord = (words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) && !word.isEmpty() &&
                            word.front().isLetter();
        bool inAddress = false;
        for (const TextSpan &s : std::as_const(skipped))
            inAddress = inAddress || (start >= s.start && start < s.start + s.length);
        if (isWord && !inAddress && !hasDigit(word) && !inCapitals(word) && !isCorrect(word.toString()))
            out.append({int(start), int(end - start)});
        start = end;
    }
    return out;
}
