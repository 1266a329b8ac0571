/*
 * Lexes C++ source text with a small hand-written reader that keeps only two things: string
 * literals, with adjacent pieces joined and tagged with their first line, and member names reached
 * through ".", "->" or "::". check() is the entry point: read() builds a Source, then Window text
 * has its literals tested by isStatement and its members by endsTransaction, while Harness text
 * has only its literals tested, by isPositionalInsert. Comments and #include file names are
 * skipped; other directives are lexed as code. Findings come back ordered by line.
 */
#include "TextCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

namespace TextCheck {

namespace {

bool isIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The Reader keeps a cursor and a line count, a flag marking that no token has been seen on the
// line yet, a pending literal being joined, and the last two tokens for spotting members.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text) {}

    Source read() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\n') {
                ++m_line;
                ++m_at;
                m_lineStart = true;
            } else if (isSpace(c)) {
                ++m_at;
            } else if (startsWith("//")) {
                skipLine();
            } else if (startsWith("/*")) {
                skipBlockComment();
            } else if (c == '#' && m_lineStart) {
                directive();
            } else {
                m_lineStart = false;
                token();
            }
        }
        // The last literal is still pending when the text ends, so it must be flushed here or it
        // would be lost.
        flushLiteral();
        return std::move(m_source);
    }

private:
    bool startsWith(std::string_view s) const { return m_text.substr(m_at, s.size()) == s; }
    // Returns '\0' past the end, so lookahead needs no bounds check.
    char at(size_t offset) const { return m_at + offset < m_text.size() ? m_text[m_at + offset] : '\0'; }

    // Stops on the newline itself, leaving read() to count the line.
    void skipLine() {
        while (m_at < m_text.size() && m_text[m_at] != '\n')
            ++m_at;
    }

    void skipBlockComment() {
        const size_t end = m_text.find("*/", m_at + 2);
        const size_t stop = end == std::string_view::npos ? m_text.size() : end + 2;
        m_line += int(
            std::count(m_text.begin() + std::ptrdiff_t(m_at), m_text.begin() + std::ptrdiff_t(stop), '\n'));
        m_at = stop;
    }

    // An #include's file name is no literal of the program; any other
    // directive is read as code (a #define may hold a statement).
    void directive() {
        m_lineStart = false;
        // For an include, the pending literal is flushed and the line dropped, so the file name
        // never becomes a literal. Otherwise the cursor skips '#' and blanks, and the directive's
        // name is lexed as an ordinary identifier.
        size_t at = m_at + 1;
        while (at < m_text.size() && (m_text[at] == ' ' || m_text[at] == '\t'))
            ++at;
        if (m_text.substr(at, 7) == "include") {
            flushLiteral();
            skipLine();
        } else {
            m_at = at;
        }
    }

    void token() {
        const char c = m_text[m_at];
        if (c == '"') {
            stringLiteral(false);
        } else if (c == '\'') {
            characterLiteral();
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && std::isdigit(static_cast<unsigned char>(at(1))))) {
            number();
        } else if (isIdentifierStart(c)) {
            identifier();
        } else {
            punctuation();
        }
    }

    void identifier() {
        const size_t begin = m_at;
        while (m_at < m_text.size() && isIdentifierChar(m_text[m_at]))
            ++m_at;
        const std::string_view word = m_text.substr(begin, m_at - begin);
        // An encoding prefix, or a raw string's, belongs to the literal.
        if (at(0) == '"') {
            if (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR") {
                stringLiteral(true);
                return;
            }
            if (word == "u8" || word == "u" || word == "U" || word == "L") {
                stringLiteral(false);
                return;
            }
        }
        if (at(0) == '\'' && (word == "u8" || word == "u" || word == "U" || word == "L")) {
            characterLiteral();
            return;
        }
        // Any identifier breaks literal joining, so "a" X "b" yields two literals.
        flushLiteral();
        // The qualifier is the token before "::", so CharacterDB::release gives qualifier
        // "CharacterDB". The arguments flag is true only if a '(' follows and its next non-space
        // character is not ')': release(x) sets it, while release() and a bare release do not.
        if (m_previous == "." || m_previous == "->" || m_previous == "::") {
            Member member{.name = std::string(word),
                          .qualifier = m_previous == "::" ? m_beforePrevious : std::string(),
                          .access = m_previous,
                          .line = m_line};
            size_t next = m_at;
            while (next < m_text.size() && isSpace(m_text[next]))
                ++next;
            if (next < m_text.size() && m_text[next] == '(') {
                ++next;
                while (next < m_text.size() && isSpace(m_text[next]))
                    ++next;
                member.arguments = next < m_text.size() && m_text[next] != ')';
            }
            m_source.members.push_back(member);
        }
        setPrevious(std::string(word));
    }

    void number() {
        flushLiteral();
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            // The number takes letters, dots, a sign after e, E, p or P, and a quote followed by
            // an identifier character. So 1'000 and 0x1p-3 are each one token, and the digit
            // separator does not open a character literal.
            if ((c == '+' || c == '-') && m_at > 0 &&
                std::string_view("eEpP").find(m_text[m_at - 1]) != std::string_view::npos)
                ++m_at;
            else if (isIdentifierChar(c) || c == '.' || (c == '\'' && isIdentifierChar(at(1))))
                ++m_at;
            else
                break;
        }
        // Every number is recorded as the token "0"; member detection only looks at whether the
        // previous token is ".", "->" or "::".
        setPrevious("0");
    }

    void characterLiteral() {
        flushLiteral();
        ++m_at;
        // A backslash skips two characters, so '\'' does not end early. The loop stops at a
        // newline; the final step passes the closing quote.
        while (m_at < m_text.size() && m_text[m_at] != '\'' && m_text[m_at] != '\n')
            m_at += m_text[m_at] == '\\' ? 2 : 1;
        ++m_at;
        setPrevious("'");
    }

    void punctuation() {
        flushLiteral();
        // Only "->" and "::" are kept as two-character tokens, because member detection needs
        // nothing else. Every other character is a token of its own.
        for (const std::string_view p : {"->", "::"}) {
            if (startsWith(p)) {
                m_at += p.size();
                setPrevious(std::string(p));
                return;
            }
        }
        setPrevious(std::string(1, m_text[m_at]));
        ++m_at;
    }

    void stringLiteral(bool raw) {
        const int line = m_line;
        std::string text;
        if (raw) {
            // identifier() left the cursor on the quote, so the delimiter is whatever lies between
            // the quote and '('. R"x(a)x" gives the closing text )x" and the content "a". Without
            // a '(', the rest of the text is consumed and nothing is recorded.
            const size_t open = m_text.find('(', m_at);
            if (open == std::string_view::npos) {
                m_at = m_text.size();
                return;
            }
            const std::string close = ")" + std::string(m_text.substr(m_at + 1, open - m_at - 1)) + "\"";
            const size_t end = m_text.find(close, open);
            const size_t stop = end == std::string_view::npos ? m_text.size() : end;
            text = std::string(m_text.substr(open + 1, stop - open - 1));
            m_line += int(std::count(text.begin(), text.end(), '\n'));
            m_at = std::min(m_text.size(), stop + close.size());
        } else {
            ++m_at;
            while (m_at < m_text.size() && m_text[m_at] != '"' && m_text[m_at] != '\n') {
                char c = m_text[m_at++];
                if (c == '\\' && m_at < m_text.size()) {
                    const char e = m_text[m_at++];
                    // The escapes \n, \t, \r, \f and \v become spaces, so the squeezed text reads
                    // as words. A backslash-newline only counts the line. Any other escape keeps
                    // its second character, so \" gives ".
                    switch (e) {
                    case 'n':
                    case 't':
                    case 'r':
                    case 'f':
                    case 'v':
                        c = ' ';
                        break;
                    case '\n':
                        ++m_line;
                        continue;
                    default:
                        c = e;
                    }
                }
                text += c;
            }
            ++m_at;
        }
        // A user-defined suffix ("..."_s) belongs to the literal.
        while (m_at < m_text.size() && isIdentifierChar(m_text[m_at]))
            ++m_at;
        // A piece that follows a pending literal is appended to it, and the joined literal keeps
        // the line where its first piece began.
        if (m_pending)
            m_literal.text += text;
        else
            m_literal = Literal{.text = text, .line = line};
        m_pending = true;
        setPrevious("\"");
    }

    void flushLiteral() {
        if (m_pending)
            m_source.literals.push_back(m_literal);
        m_pending = false;
    }

    void setPrevious(std::string token) {
        m_beforePrevious = std::move(m_previous);
        m_previous = std::move(token);
    }

    // The text is viewed, not copied, so it must outlive the Reader.
    std::string_view m_text;
    size_t m_at = 0;
    int m_line = 1;
    bool m_lineStart = true;
    Source m_source;
    Literal m_literal;
    bool m_pending = false;
    std::string m_previous;
    std::string m_beforePrevious;
};

// The text with every run of white space one space, and none at either end.
std::string squeezed(std::string_view text) {
    // Leading space is dropped because space stays false while out is empty, and trailing space is
    // dropped because a space is written only before a later character. So " a \n b " gives "a b".
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (isSpace(c)) {
            space = !out.empty();
        } else {
            if (space)
                out += ' ';
            out += c;
            space = false;
        }
    }
    return out;
}

// A part whose first run of letters, in upper case, is not one of these words is never treated as
// a statement.
constexpr std::array statementWords{"INSERT",    "REPLACE", "UPDATE",  "DELETE", "SELECT", "CREATE",
                                    "DROP",      "ALTER",   "PRAGMA",  "BEGIN",  "COMMIT", "ROLLBACK",
                                    "SAVEPOINT", "RELEASE", "VACUUM",  "WITH",   "END",    "ATTACH",
                                    "DETACH",    "ANALYZE", "REINDEX", "EXPLAIN"};

using std::regex_constants::icase;

// Forms that only a statement takes, in any case.
const std::regex &anyCaseForm() {
    static const std::regex form(
        R"(^((insert( or \w+)?|replace) into [^ ]|update( or \w+)? [^ ]+ set [^=]+=|)"
        R"((create|drop)( (temp|temporary|unique|virtual))* (table|index|trigger|view)( |$)|)"
        R"(alter table |pragma [\w.]+ ?(=|\(|$)))",
        icase);
    return form;
}

// Forms of a statement that starts in small letters, which a message,
// starting with a capital, does not ("Delete from the list?").
const std::regex &smallLetterForm() {
    // Matches text such as "delete from t", "select a from t", "with x as (", "begin immediate
    // transaction", "rollback to sp1" and "vacuum".
    static const std::regex form(
        R"(^(delete from [^ ]|select .*\bfrom [^ ]|with( recursive)? \w+( ?\(.*\))? as \(|)"
        R"((begin|commit|rollback)( (transaction|deferred|immediate|exclusive))*$|)"
        R"((savepoint|release( savepoint)?|rollback( transaction)? to( savepoint)?) [A-Za-z_]\w*$|vacuum( |$)))",
        icase);
    return form;
}

bool partIsStatement(const std::string &part, bool spaceAfter) {
    size_t wordEnd = 0;
    while (wordEnd < part.size() && std::isalpha(static_cast<unsigned char>(part[wordEnd])))
        ++wordEnd;
    const std::string word = part.substr(0, wordEnd);
    if (word.empty())
        return false;
    // The choice depends on the case of the first word. All capitals plus a listed word, as in
    // "SELECT", always counts as a statement.
    const bool capitals = std::all_of(word.begin(), word.end(), [](char c) { return std::isupper(c); });
    const bool small = std::all_of(word.begin(), word.end(), [](char c) { return std::islower(c); });
    std::string upper = word;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
    const bool statementWord =
        std::find(statementWords.begin(), statementWords.end(), upper) != statementWords.end();
    if (!statementWord)
        return false;
    if (capitals)
        return true;
    // A message starts with a capital: in that case only a statement's form
    // with a statement's marks counts ("Create Table of Contents" does not).
    if (!small)
        return std::regex_search(part, anyCaseForm()) && part.find_first_of("()=?*") != std::string::npos;
    // A first word in small letters counts if it matches the any-case form, if it stands alone
    // followed by a space ("select " continued in another literal, but never "end " or "with "),
    // or if it matches the small-letter form.
    if (std::regex_search(part, anyCaseForm()))
        return true;
    // "select " on its own begins a statement that the next literal goes on with.
    if (wordEnd == part.size() && spaceAfter && upper != "END" && upper != "WITH")
        return true;
    return std::regex_search(part, smallLetterForm());
}

} // namespace

Source read(std::string_view text) {
    return Reader(text).read();
}

bool isStatement(std::string_view literal) {
    size_t begin = 0;
    // The text is split on ';'. Because the loop runs while begin <= size, the empty part after a
    // final ';' is also tested, and it is rejected because its word is empty. spaceAfter is read
    // before squeezing, since squeezing drops trailing space. "BEGIN; x" counts through its first
    // part.
    while (begin <= literal.size()) {
        const size_t end = std::min(literal.find(';', begin), literal.size());
        const std::string_view part = literal.substr(begin, end - begin);
        const bool spaceAfter = !part.empty() && isSpace(part.back());
        if (partIsStatement(squeezed(part), spaceAfter))
            return true;
        begin = end + 1;
    }
    return false;
}

bool isPositionalInsert(std::string_view literal) {
    // A column list stops the match because the table name may not contain '(' and must be
    // followed by a space. So "insert into t values" matches, while "insert into t (a) values" and
    // "insert into t(a) values" do not.
    static const std::regex positional(
        R"(\b(insert( or \w+)?|replace) into [^ (]+ (values|select|default)\b)", icase);
    return std::regex_search(squeezed(literal), positional);
}

bool endsTransaction(const Member &member) {
    // These names count on any receiver. A release counts only with arguments or the CharacterDB
    // qualifier: ptr.release() does not count, while db.release(name) and CharacterDB::release do.
    static constexpr std::array ending{"commit", "rollback", "beginWrite", "savepoint", "rollbackTo"};
    if (std::find(ending.begin(), ending.end(), member.name) != ending.end())
        return true;
    // release() of a pointer or a menu is no savepoint's; release(name) is.
    return member.name == "release" && (member.arguments || member.qualifier == "CharacterDB");
}

std::vector<Finding> check(std::string_view text, Kind kind) {
    const Source source = read(text);
    std::vector<Finding> findings;
    for (const Literal &literal : source.literals) {
        if (kind == Kind::Window && isStatement(literal.text))
            findings.push_back(
                {literal.line, "SQL outside the model's stores: \"" + squeezed(literal.text) + "\""});
        else if (kind == Kind::Harness && isPositionalInsert(literal.text))
            findings.push_back({literal.line, "a row inserted without naming its columns: \"" +
                                                  squeezed(literal.text) + "\""});
    }
    // Members are checked only for Window text. The message shows the qualifier only for "::"
    // access, for example "CharacterDB::release" or "->commit".
    if (kind == Kind::Window) {
        for (const Member &member : source.members) {
            if (endsTransaction(member))
                findings.push_back(
                    {member.line, "a transaction ended outside the model: " +
                                      (member.access == "::" ? member.qualifier : std::string()) +
                                      member.access + member.name});
        }
    }
    // The sort is stable, so findings that share a line keep their order: literals first, then
    // members.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    return findings;
}

} // namespace TextCheck
