// The build's text check: no SQL and no end of a transaction outside the
// model, and no row inserted without naming its columns in the tests.
//
//   qm_textcheck --window LIST --harness LIST
//       checks the files listed (one path a line) in LIST: those of every
//       folder but the model, the tests, the benchmarks and the fuzz
//       targets; and those of these last three.
//   qm_textcheck --cases window|harness FILE...
//       checks FILE as a source of such a folder, and expects a finding on
//       exactly the lines marked "// refused" or "/* refused */".

#include "TextCheck.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool readFile(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot be read\n";
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// Prints what `path` holds that its kind may not; false when it holds any.
bool checkFile(const std::string &path, TextCheck::Kind kind) {
    std::string text;
    if (!readFile(path, text))
        return false;
    const auto findings = TextCheck::check(text, kind);
    for (const TextCheck::Finding &finding : findings)
        std::cerr << path << ":" << finding.line << ": " << finding.what << "\n";
    return findings.empty();
}

bool checkList(const std::string &list, TextCheck::Kind kind) {
    std::string text;
    if (!readFile(list, text))
        return false;
    std::istringstream lines(text);
    bool clean = true;
    for (std::string path; std::getline(lines, path);)
        if (!path.empty())
            clean = checkFile(path, kind) && clean;
    return clean;
}

bool checkCases(const std::string &path, TextCheck::Kind kind) {
    std::string text;
    if (!readFile(path, text))
        return false;
    std::set<int> expected;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.find("// refused") != std::string::npos || line.find("/* refused */") != std::string::npos)
            expected.insert(number);
    }
    std::set<int> found;
    bool matches = true;
    for (const TextCheck::Finding &finding : TextCheck::check(text, kind)) {
        found.insert(finding.line);
        if (!expected.count(finding.line)) {
            std::cerr << path << ":" << finding.line << ": refused, but should pass: " << finding.what
                      << "\n";
            matches = false;
        }
    }
    for (const int line : expected) {
        if (!found.count(line)) {
            std::cerr << path << ":" << line << ": passed, but should be refused\n";
            matches = false;
        }
    }
    return matches;
}

int usage() {
    std::cerr << "usage: qm_textcheck --window LIST --harness LIST\n"
                 "       qm_textcheck --cases window|harness FILE...\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool clean = true;
    if (args.size() >= 3 && args[0] == "--cases") {
        if (args[1] != "window" && args[1] != "harness")
            return usage();
        const auto kind = args[1] == "window" ? TextCheck::Kind::Window : TextCheck::Kind::Harness;
        for (size_t i = 2; i < args.size(); ++i)
            clean = checkCases(args[i], kind) && clean;
        return clean ? 0 : 1;
    }
    if (args.size() != 4 || args[0] != "--window" || args[2] != "--harness")
        return usage();
    clean = checkList(args[1], TextCheck::Kind::Window);
    clean = checkList(args[3], TextCheck::Kind::Harness) && clean;
    if (!clean)
        std::cerr << "Only the model runs statements and ends transactions, and the tests name the columns "
                     "of the rows they insert (tools/textcheck).\n";
    return clean ? 0 : 1;
}
