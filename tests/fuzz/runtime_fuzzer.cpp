// Plays the Notes runtime: the input decides, call by call, everything the
// runtime hands back (each operation's status and result, the length a text
// operation reports and the bytes it writes, up to the capacity it is given
// and sometimes with a length that does not match them, the time fields,
// the prepared count and vector, and whether the set entry point is there),
// and the command line. The whole program runs through RunWithRuntime, and
// on every run, beside what the sanitizers catch (a read or write past a
// buffer's given capacity among them):
// - every line printed is one of the program's message forms;
// - "Notes time successfully set to" comes only after a set call that
//   returned 0 and a read of the clock after it, as the last line;
// - the exit status never reads as success after a failed start-up or
//   preparation, and is 0 after a run that got as far as the actions;
// - the teardown matches how far the runtime got.
//
// The runtime's texts hold no line end, so that each line can be told apart.
//
// FuzzedDataProvider draws each value from the input; once the input runs
// out every value is 0, which is the ordinary case: success, nothing missing.
// The seeds in tests/fuzz/runtime-corpus are inputs the fuzzer found, kept
// for the paths they reach.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "entry/command_line.h"
#include "entry/runtime_lifecycle.h"
#include "entry/usage.h"
#include "tests/fuzz/caught_output.h"
#include "tests/scripted-runtime/scripted_runtime.h"

namespace {

void Require(bool holds, const char* what, const std::string& output) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\noutput: %s\n", what, output.c_str());
    for (const std::string& call : TheScript().calls) std::fprintf(stderr, "  %s\n", call.c_str());
    std::abort();
}

using Input = FuzzedDataProvider;

std::uint8_t Byte(Input& in) {
    return in.ConsumeIntegral<std::uint8_t>();
}

bool Flag(Input& in) {
    return in.ConsumeBool();
}

std::uint16_t Short(Input& in) {
    return in.ConsumeIntegral<std::uint16_t>();
}

// Unsigned, so that an input that has run out gives 0 and not the lowest int.
std::int32_t Int(Input& in) {
    return static_cast<std::int32_t>(in.ConsumeIntegral<std::uint32_t>());
}

std::string Word(Input& in) {
    return in.ConsumeBytesAsString(Byte(in) % 9);
}

// Writes a runtime's text into the buffer, up to its capacity; returns how
// many bytes it wrote.
std::size_t WriteText(Input& in, char* buffer, std::uint16_t capacity) {
    std::string text = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, capacity));
    for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i] == '\n' ? ' ' : text[i];
    if (text.size() < capacity && !Flag(in)) buffer[text.size()] = '\0';
    return text.size();
}

// A length as a runtime reports it: what it wrote, or a number of its own.
std::uint16_t ReportedLength(Input& in, std::size_t written) {
    return Flag(in) ? Short(in) : static_cast<std::uint16_t>(written);
}

// One whole line of the usage text.
bool IsUsageLine(const std::string& line) {
    static const std::string usage = std::string("\n") + kUsageText;
    return usage.find("\n" + line + "\n") != std::string::npos;
}

bool IsMessage(const std::string& line) {
    static const std::regex forms(
        "|"
        "Notes time is:  [^\\n]*|"
        "OS time is:     [^\\n]*|"
        "Error getting OS time\\.( \\(Error: [^\\n]+\\))?|"
        "Error: Set Time function not found|"
        "Error converting (Notes|OS) Time\\. \\(Error: [^\\n]+\\)|"
        "Error setting Notes time\\. \\(Error: [^\\n]+\\)|"
        "Notes time successfully set to [^\\n]*|"
        "Notes clock offset: [+-][0-9]+\\.[0-9]{4} s \\(\\+-[0-9]+\\.[0-9]{4} s\\)|"
        "Notes clock offset not measured: [^\\n]+",
        std::regex::optimize);
    return IsUsageLine(line) || std::regex_match(line, forms);
}

std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    if (start < output.size()) lines.push_back(output.substr(start));
    return lines;
}

bool Called(const std::string& call) {
    for (const std::string& c : TheScript().calls)
        if (c.rfind(call, 0) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    ResetScript();
    displayRequested = 0;
    setRequested = 0;
    measureRequested = 0;
    Script& script = TheScript();

    // The command line, and what the runtime prepares in its place.
    std::vector<std::string> words{"clockmatch"};
    for (int extra = Byte(in) % 5; extra > 0; --extra) words.push_back(Word(in));
    std::vector<char*> received;
    received.reserve(words.size() + 1);
    for (auto& w : words) received.push_back(w.data());
    received.push_back(nullptr);
    script.receivedArgv = received.data();
    std::vector<std::string> preparedWords{"clockmatch"};
    std::vector<char*> prepared;
    if (Flag(in)) {
        script.replacesCommandLine = true;
        for (int count = Byte(in) % 5; count > 0; --count) preparedWords.push_back(Word(in));
        prepared.reserve(preparedWords.size() + 1);
        for (auto& w : preparedWords) prepared.push_back(Flag(in) ? nullptr : w.data());
        prepared.push_back(nullptr);
        script.preparedArgc = static_cast<int>(preparedWords.size());
        if (Flag(in)) script.preparedArgc = Byte(in) % (script.preparedArgc + 1);
        script.preparedArgv = Flag(in) ? nullptr : prepared.data();
    }

    // The time fields and the OS clock.
    CalendarDate& date = script.notesFields.date;
    for (std::int32_t* field : {&date.year, &date.month, &date.day, &date.weekday, &script.notesFields.hour,
                                &script.notesFields.minute, &script.notesFields.second, &script.notesFields.fraction,
                                &script.zone, &script.dst})
        *field = Int(in);
    script.osTimeReadable = !Flag(in);
    // In a zone at UTC, which never shows a time twice.
    script.SetOsTime({Short(in) % 9999 + 1, Byte(in) % 12 + 1, Byte(in) % 28 + 1,
                      Byte(in) % 24,        Byte(in) % 60,     Byte(in) % 61, 0, 0});
    script.libraryLoads = !Flag(in);
    script.hasSetEntry = !Flag(in);
    script.exitStatusBits = Flag(in) ? 32 : 8;

    // Call by call, from here on.
    Status setResult = 1;
    script.nextResult = [&in, &setResult](const std::string& operation) {
        Status status = Short(in);
        if (operation == "OSSetCurrentDateTime") setResult = status;
        return status;
    };
    int startupTextResult = 0;
    script.startupErrorText = [&in, &startupTextResult](Status, char* buffer, std::uint16_t capacity) {
        WriteText(in, buffer, capacity);
        startupTextResult = Int(in);
        return startupTextResult;
    };
    script.statusText = [&in](Status, char* buffer, std::uint16_t capacity) {
        return ReportedLength(in, WriteText(in, buffer, capacity));
    };
    script.timestampToText = [&in](const Timestamp&, char* buffer, std::uint16_t capacity, std::uint16_t* length) {
        Status status = Short(in);
        if (status == 0 || Flag(in)) *length = ReportedLength(in, WriteText(in, buffer, capacity));
        return status;
    };

    int result = 0;
    const std::string out = RunCaught(RunWithRuntime, static_cast<int>(words.size()), received.data(), &result);
    const std::vector<std::string>& calls = script.calls;
    if (std::getenv("RUNTIME_FUZZER_SHOW") != nullptr)  // to see what a seed does
        std::fprintf(stderr, "exit %d, output:\n%s", result, out.c_str());

    // How far the runtime got, and the teardown and exit status that go with it.
    const bool started = calls.size() > 1 && calls[1].rfind("PrepareCommandLine", 0) == 0;
    const bool preparedOk = started && calls.size() > 2 && calls[2].rfind("RegisterEntry", 0) == 0;
    if (!started) {
        Require(calls.size() == 2 && calls[1].rfind("StartupErrorText", 0) == 0,
                "a failed start fetches its text and calls nothing else", out);
    } else if (!preparedOk) {
        Require(calls.size() == 4 && calls[2].rfind("StartupErrorText", 0) == 0 && calls[3] == "StopRuntime()",
                "a failed preparation fetches its text and only stops the runtime", out);
    } else {
        Require(calls.size() >= 5 && calls[calls.size() - 2].rfind("ReleaseCommandLine", 0) == 0 &&
                    calls.back() == "StopRuntime()",
                "a run that got as far as registering releases the command line, then stops the runtime", out);
    }
    if (!preparedOk) {
        Require(result != 0 && (script.exitStatusBits == 32 || (result & 0xFF) != 0),
                "a failed start-up never exits as a success", out);
        Require(result == startupTextResult || result == -1, "a failed start-up exits with the text's result or -1",
                out);
        return 0;
    }
    Require(result == 0 || result == -1, "a run that started exits with 0, or -1 when it was refused", out);

    std::vector<std::string> lines = Lines(out);
    for (const std::string& line : lines) Require(IsMessage(line), "every line is one of the program's", out);
    Require(out.empty() || out.back() == '\n', "every line ends", out);

    const std::string success = "Notes time successfully set to ";
    bool succeeded = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(success, 0) != 0) continue;
        succeeded = true;
        Require(i + 1 == lines.size() || (i + 2 == lines.size() && lines[i + 1].rfind("Notes clock offset", 0) == 0),
                "the success line is the last, or the offset after it", out);
    }
    if (succeeded) {
        Require(Called("OSSetCurrentDateTime") && setResult == 0, "success is said only of a set that returned 0",
                out);
        auto set = std::find_if(calls.begin(), calls.end(),
                                [](const std::string& c) { return c.rfind("OSSetCurrentDateTime", 0) == 0; });
        Require(std::find_if(set, calls.end(), [](const std::string& c) { return c.rfind("TimestampToFields", 0) == 0; }) !=
                    calls.end(),
                "success is said only after the clock was read back", out);
    }
    return 0;
}
