// The fixture of the unit tests: a fresh script, cleared option flags, and
// the program's standard output captured.
#ifndef CLOCKMATCH_TESTS_PROGRAM_TEST_H
#define CLOCKMATCH_TESTS_PROGRAM_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "entry/command_line.h"
#include "entry/usage.h"
#include "tests/scripted-runtime/scripted_runtime.h"

// An OS reading in a zone at UTC.
inline LocalDateTime Os(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return {year, month, day, hour, minute, second, static_cast<std::int64_t>(timegm(&t)), 0};
}

// A StatusText that has no text for any code.
inline std::uint16_t NoText(Status, char* buffer, std::uint16_t) {
    buffer[0] = '\0';
    return 0;
}

// An argument vector that outlives the call, terminated as main's is.
struct Arguments {
    explicit Arguments(std::vector<std::string> words) : strings(std::move(words)) {
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    int count() const { return static_cast<int>(strings.size()); }
    char** vector() { return pointers.data(); }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// Runs f and returns what it printed.
inline std::string Output(const std::function<void()>& f) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Whether these calls are in the log in this order, each the first call at
// or after the one before that begins with its text; calls between them, and
// their order, are the code's own. On failure, the log.
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& log, const std::vector<std::string>& calls) {
    auto at = log.begin();
    for (const std::string& call : calls) {
        at = std::find_if(at, log.end(), [&](const std::string& made) { return made.rfind(call, 0) == 0; });
        if (at == log.end()) {
            auto failure = ::testing::AssertionFailure() << "no " << call << " after the calls before it in:";
            for (const std::string& made : log) failure << "\n  " << made;
            return failure;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Names a parameterised case after its `name` member.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScript();
        displayRequested = 0;
        setRequested = 0;
        measureRequested = 0;
    }

    Script& script() { return TheScript(); }
    const std::vector<std::string>& calls() { return TheScript().calls; }
};

// What the actions print against the default script.
constexpr const char kDisplayed[] = "Notes time is:  time t100\nOS time is:     time t200\n";
constexpr const char kSet[] = "Notes time successfully set to time t200\n";

#endif
