// The reader's cases (reader_cases.txt, which the build writes into the
// test programs as kReaderCases): one case per block, as the file's head
// says.
#ifndef WIRETAP_TESTS_READER_CASES_H
#define WIRETAP_TESTS_READER_CASES_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

extern "C" const char kReaderCases[];   /* reader_cases.txt, as the build wrote it into reader_cases_data.cpp */

namespace reader_cases {

struct ReaderCase {
    std::string name;
    std::vector<std::string> filter, log, summary, absent, json, decode;
};

inline std::vector<ReaderCase> ReadCases(const std::string &text) {
    std::vector<ReaderCase> cases;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> *section = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 5, "case ") == 0) {
            cases.push_back(ReaderCase{line.substr(5), {}, {}, {}, {}, {}, {}});
            section = nullptr;
        } else if (cases.empty()) {
            ADD_FAILURE() << "a line before the first case: " << line;
        } else if (line.compare(0, 7, "filter ") == 0) {
            std::istringstream words(line.substr(7));
            for (std::string w; words >> w;) cases.back().filter.push_back(w);
        } else if (line == "log") {
            section = &cases.back().log;
        } else if (line == "summary") {
            section = &cases.back().summary;
        } else if (line == "absent") {
            section = &cases.back().absent;
        } else if (line == "json") {
            section = &cases.back().json;
        } else if (line == "decode") {
            section = &cases.back().decode;
        } else if (line == "end") {
            section = nullptr;
        } else if (section == nullptr) {
            ADD_FAILURE() << "a line outside a section: " << line;
        } else {
            section->push_back(line);
        }
    }
    return cases;
}

}  // namespace reader_cases

#endif
