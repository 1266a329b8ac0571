#pragma once

// What the build checks in the text of a source file, where no compiler
// sees it: SQL statements and the ends of transactions outside the model,
// and rows inserted without naming their columns in the tests.

#include <string>
#include <string_view>
#include <vector>

namespace TextCheck {

// A string literal as the compiler sees it: adjacent literals joined,
// escapes decoded, raw strings taken as they stand. `line` is where it
// begins.
struct Literal {
    std::string text;
    int line = 0;
};

// A name reached through `.`, `->` or `::`: `x.commit()`, `&CharacterDB::commit`.
struct Member {
    std::string name;
    std::string qualifier;  // the name before `::`, if any
    std::string access;     // ".", "->" or "::"
    bool arguments = false; // called with something between "(" and ")"
    int line = 0;
};

struct Source {
    std::vector<Literal> literals;
    std::vector<Member> members;
};

// Reads C++ source text: comments and #include lines skipped, literals
// joined and decoded.
Source read(std::string_view text);

// Whether `literal` holds an SQL statement: a statement word in capitals at
// the start of the text or of a part after ";" (so a statement split over
// literals is caught at its first), or in any case a statement's form
// ("insert into", "update x set", "select ... from", "begin", ...), which a
// message of the program does not take.
bool isStatement(std::string_view literal);

// Whether `literal` inserts a row without naming its columns.
bool isPositionalInsert(std::string_view literal);

// Whether `member` ends a transaction or opens a savepoint.
bool endsTransaction(const Member &member);

enum class Kind { Window, Harness };

struct Finding {
    int line = 0;
    std::string what;
};

// What the text check refuses in `text`, a source file of a window folder
// (or any other but the model) or of the tests, benchmarks and fuzz targets.
std::vector<Finding> check(std::string_view text, Kind kind);

} // namespace TextCheck
