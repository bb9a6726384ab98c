// Feeds ConsoleEntry argument vectors no one expected, against the scripted
// runtime, and checks on every run what must hold whatever the command line:
// the usage text at most once and then no action; otherwise the display
// before the set, each at most once; and the runtime's teardown matching how
// far it got.
//
// Input: three bytes choose the results of StartRuntime, PrepareCommandLine
// and RegisterEntry, a fourth whether the runtime hands back a vector of its
// own; the rest, split at each NUL, is the argument vector after the name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/command_line.h"
#include "entry/runtime_lifecycle.h"
#include "entry/usage.h"
#include "tests/fuzz/caught_output.h"
#include "tests/scripted-runtime/scripted_runtime.h"

namespace {

const char kDisplayed[] = "Notes time is:  time t100\nOS time is:     time t200\n";
const char kSet[] = "Notes time successfully set to time t200\n";
const char kShown[] = "\nThe runtime would not start\n\n";

Status StatusOf(std::uint8_t choice) {
    // Half the time success; otherwise a status whose top bits vary too.
    return choice < 128 ? 0 : static_cast<Status>((choice << 8) | choice);
}

void Require(bool holds, const char* what, const std::string& output) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\noutput: %s\n", what, output.c_str());
    std::abort();
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Status start = StatusOf(data[0]), prepare = StatusOf(data[1]), registration = StatusOf(data[2]);
    bool replaces = (data[3] & 1) != 0;

    std::vector<std::string> words{"clockmatch"};
    std::string word;
    for (std::size_t i = 4; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 4) words.push_back(word);
    std::vector<char*> received, prepared;
    for (auto& w : words) received.push_back(w.data());
    received.push_back(nullptr);
    // The runtime's own vector: the same words, so the actions do not change,
    // but a different vector, so it shows where it is used.
    std::vector<std::string> copies = words;
    for (auto& w : copies) prepared.push_back(w.data());
    prepared.push_back(nullptr);

    ResetScript();
    displayRequested = 0;
    setRequested = 0;
    measureRequested = 0;
    Script& script = TheScript();
    script.receivedArgv = received.data();
    if (replaces) {
        script.preparedArgc = static_cast<int>(words.size());
        script.preparedArgv = prepared.data();
    }
    script.results["StartRuntime"] = {start};
    script.results["PrepareCommandLine"] = {prepare};
    script.results["RegisterEntry"] = {registration};
    script.results["StartupErrorText"] = {27};

    int result = 0;
    std::string out = RunCaught(ConsoleEntry, static_cast<int>(words.size()), received.data(), &result);
    const std::vector<std::string>& calls = script.calls;
    std::string argc = std::to_string(words.size());
    std::string used = replaces ? "prepared" : "received";

    Require(calls.at(0) == "StartRuntime(" + argc + ", received)", "the runtime starts first", out);
    if (start != 0) {
        Require(calls.size() == 2 && calls[1].rfind("StartupErrorText(", 0) == 0, "a failed start tears nothing down",
                out);
        Require(out == ((start & 0x8000) != 0 ? "" : kShown), "a failed start shows its text by the top bit", out);
        Require(result == 27, "a failed start exits with the text's result", out);
        return 0;
    }
    Require(calls.at(1) == "PrepareCommandLine(" + argc + ", received)", "the command line is prepared", out);
    if (prepare != 0) {
        Require(calls.size() == 4 && calls[2].rfind("StartupErrorText(", 0) == 0 && calls[3] == "StopRuntime()",
                "a failed preparation only stops the runtime", out);
        Require(out == ((prepare & 0x8000) != 0 ? "" : kShown), "a failed preparation shows its text by the top bit",
                out);
        Require(result == 27, "a failed preparation exits with the text's result", out);
        return 0;
    }
    Require(calls.at(2) == "RegisterEntry(ConsoleEntry, " + argc + ", " + used + ", null, null)",
            "the entry is registered with the command line in use", out);
    Require(calls.size() >= 5 && calls[calls.size() - 2] == "ReleaseCommandLine(" + argc + ", " + used + ")" &&
                calls.back() == "StopRuntime()",
            "the command line is released, then the runtime stopped", out);
    Require(out.rfind(kShown, 0) != 0, "no start-up text after a good start", out);
    if (registration != 0) {
        Require(out.empty() && calls.size() == 5, "a failed registration runs nothing and prints nothing", out);
        Require(result == -1, "a failed registration exits with -1", out);
        return 0;
    }
    Require(result == 0, "a run that started exits with 0", out);

    std::size_t usages = Count(out, kUsageText);
    if (usages > 0) {
        Require(usages == 1, "the usage text at most once", out);
        Require(out.rfind(kUsageText, 0) == 0 && Count(out, "Notes time is:") == 0 &&
                    Count(out, "successfully set") == 0 &&
                    std::none_of(calls.begin(), calls.end(),
                                 [](const std::string& call) { return call.rfind("OpenLibrary", 0) == 0; }),
                "no action runs beside the usage text", out);
        return 0;
    }
    // The offset lines /m adds, after the display and after a set, aside.
    std::string plain;
    int offsets = 0;
    for (std::size_t from = 0; from < out.size();) {
        const std::size_t end = out.find('\n', from) == std::string::npos ? out.size() : out.find('\n', from) + 1;
        const std::string line = out.substr(from, end - from);
        if (line.rfind("Notes clock offset", 0) == 0)
            ++offsets;
        else
            plain += line;
        from = end;
    }
    Require(plain == kDisplayed || plain == std::string(kDisplayed) + kSet,
            "the display runs once, before the set, which runs at most once", out);
    Require(offsets == (measureRequested != 0 ? (plain == kDisplayed ? 1 : 2) : 0),
            "an offset line after the display and after the set with /m, and none without", out);
    return 0;
}
